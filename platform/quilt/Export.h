// Symbols of libQuilt are hidden by default; every public class and function carries this macro.
#pragma once

#define QUILT_EXPORT __attribute__((visibility("default")))
