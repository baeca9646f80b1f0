// Persisted recordset files as the dataset writes them: the format of a file, the
// replacement of an existing file that never leaves it half written, and the hand
// over of the content to an HTTP posting component. Nothing here knows the
// dataset's state; TMoxAdoTable decides when to save (MoxAdoTablePersist.cpp).
#pragma once

#include <string>

#include "platform/ado/AdoConsts.h"

namespace Ado {
class Recordset;
}
class TComponent;

// The value is the format's number in the dataset's settings: 0 XML, 1 ADTG.
enum TPersistentFormat { pfXML, pfADTG };

namespace MoxPersistedFile {

const char* FormatName(TPersistentFormat Format);
Ado::PersistFormatEnum AdoFormat(TPersistentFormat Format);
// "http://" and "shttp://" names are posted, not written.
bool IsUrl(const std::string& Name);
// The format of an existing file by its content, of a missing or unreadable one
// by its extension (".adt", ".adtg": ADTG; anything else XML).
TPersistentFormat Detect(const std::string& FileName);
// Rs's rows in Format to a temporary file beside FileName, renamed over it only
// once complete and on disk: a failure at any point leaves the old file whole.
// The file keeps its permissions; a new one gets the umask's.
void Replace(Ado::Recordset& Rs, const std::string& FileName, TPersistentFormat Format);
// Rs's rows in Format handed to Poster through its string properties "URL" (set
// to Url when empty), "XML" and "Activate".
void Post(Ado::Recordset& Rs, TComponent& Poster, const std::string& Url, TPersistentFormat Format);

}  // namespace MoxPersistedFile
