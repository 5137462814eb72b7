// Symbols of libZel are hidden by default; every public class and function carries this macro.
#pragma once

#define ZEL_EXPORT __attribute__((visibility("default")))
