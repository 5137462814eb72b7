// Symbols of libIntf are hidden by default; every public class and function carries this macro.
#pragma once

#define INTF_EXPORT __attribute__((visibility("default")))
