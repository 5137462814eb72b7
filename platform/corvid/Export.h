// Symbols of libCorvid are hidden by default; every public class and function carries this macro.
#pragma once

#define CORVID_EXPORT __attribute__((visibility("default")))
