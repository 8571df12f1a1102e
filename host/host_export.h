// Symbols of the host framework used from the module library, which is built with hidden
// visibility: every public class and function carries this mark.
#pragma once

#define HOST_EXPORT __attribute__((visibility("default")))
