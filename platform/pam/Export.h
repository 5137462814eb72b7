// Symbols of libPam are hidden by default; every public class and function carries this macro.
#pragma once

#define PAM_EXPORT __attribute__((visibility("default")))
