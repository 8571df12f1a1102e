#include "invoice/display_text.h"

#include "host/consiste.h"
#include "host/velmora.h"
#include "platform/widgets/mask.h"

namespace cot {

std::string inscriptionText(const platform::Field& inscription) {
    const platform::Field& personType = inscription.DataSet().FieldByName("IDTPIJURCLIE");
    return platform::FormatMaskText(host::Consiste::PictPess(personType.AsString()),
                                    inscription.AsString());
}

std::string productCodeText(const platform::Field& productCode) {
    return platform::FormatMaskText(host::Velmora::DBPict(0), productCode.AsString());
}

}  // namespace cot
