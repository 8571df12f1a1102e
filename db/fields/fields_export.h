// Symbols of the invoice_fields shared library, which is built with hidden visibility:
// every function used from outside it carries this mark.
#pragma once

#define INVOICE_FIELDS_EXPORT __attribute__((visibility("default")))
