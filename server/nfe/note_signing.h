// The signer GeraNF uses: each note signed with the certificate its company's settings name,
// loaded when the note is made (a renewed certificate file takes effect at once).
#pragma once

#include "server/invoice_methods.h"
#include "server/nfe/certificate_setting.h"

namespace server::nfe {

// Refuses (ServiceError) a note of a company without a usable certificate: none configured,
// unreadable, wrong password, not yet or no longer valid, issued to another company (the
// caller says what was not done).
NoteSigner companySigner(CompanyCertificates certificates);

}  // namespace server::nfe
