// The module library is built with hidden visibility; only names marked here are exported.
#pragma once

#define COT_EXPORT __attribute__((visibility("default")))
