// Everything of libQuilt: shared-memory tables (ZelQuilt.h, QuiltMap.h, Mount.h), their errors
// (Pavo.h) and named counters (Thrum.h).
#pragma once

#include <quilt/Mount.h>
#include <quilt/Pavo.h>
#include <quilt/QuiltMap.h>
#include <quilt/Thrum.h>
#include <quilt/ZelQuilt.h>
