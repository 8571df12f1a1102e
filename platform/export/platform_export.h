// Symbols of the platform_export shared library, which is built with hidden visibility:
// every class and function used from outside it carries this mark.
#pragma once

#define PLATFORM_EXPORT_EXPORT __attribute__((visibility("default")))
