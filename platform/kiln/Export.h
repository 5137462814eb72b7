// Symbols of libKiln are hidden by default; every public class and function carries this macro.
#pragma once

#define KILN_EXPORT __attribute__((visibility("default")))
