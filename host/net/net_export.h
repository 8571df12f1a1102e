// Symbols of the host_net shared library, which is built with hidden visibility: every
// class and function used from outside it carries this mark.
#pragma once

#define HOST_NET_EXPORT __attribute__((visibility("default")))
