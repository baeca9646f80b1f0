// The provider registry, the sources rowset and data-link files.
#include "platform/ado/Providers.h"

#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Internal.h"
#include "platform/ado/postgresql/PgProvider.h"
#include "platform/ado/sqlite/SqliteProvider.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

// Holds the fixed provider list, resolves provider names against it, presents it as a read-only
// recordset, and reads and writes data-link files. Name lookup and the sources rowset both draw on
// the one static list, so pointers into it stay valid until the program ends. Data-link text is
// UTF-8 in memory and is written as UTF-16, with two local converters between them.
const std::vector<ProviderInfo>& RegisteredProviders() {
  static const std::vector<ProviderInfo> List = {
      {"Microsoft.Jet.OLEDB.4.0", "{DEE35070-506B-11CF-B1AA-00AA00B8DE95}",
       "Microsoft Jet 4.0 OLE DB Provider", 1, false},
      {"PostgreSQL", "{5F0D7B34-2C1E-4F6A-9C53-7E1A3B2D8C40}", "PostgreSQL Server Provider", 1,
       false},
      {"MSPersist", "{7C07E0D0-4418-11D2-9212-00C04FBBBFB3}",
       "Microsoft OLE DB Persistence Provider", 1, false},
  };
  return List;
}

namespace Detail {
// Compares without regard to case but does not trim or drop a version suffix, unlike FindProvider.
const ProviderOps* FindProviderOps(const std::string& Name) {
  for (const ProviderOps* Ops : {&kSqliteProvider, &kPostgresProvider})
    if (SameText(Ops->Name, Name)) return Ops;
  return nullptr;
}
}  // namespace Detail

const ProviderInfo* FindProvider(const std::string& Name) {
  std::string N = Trim(Name);
  // Drops a version suffix, so "PostgreSQL.1" finds "PostgreSQL".
  if (EndsText(".1", N) && !SameText(N, "Microsoft.Jet.OLEDB.4.0")) N = N.substr(0, N.size() - 2);
  // Tested after trimming and the suffix cut, so a blank name selects the Jet entry; an unknown
  // name gives nullptr.
  if (N.empty()) N = "Microsoft.Jet.OLEDB.4.0";
  for (auto& P : RegisteredProviders())
    if (SameText(P.Name, N)) return &P;
  return nullptr;
}

std::shared_ptr<Recordset> EnumerateSources() {
  RecordsetData D;
  auto Col = [&](const char* Name, DataTypeEnum T, int Size) {
    ColumnInfo C;
    C.Name = Name;
    C.Type = T;
    C.DefinedSize = Size;
    C.Attributes = adFldIsNullable | adFldMayBeNull;
    D.Columns.push_back(C);
  };
  Col("SOURCES_NAME", adVarWChar, 255);
  Col("SOURCES_PARSENAME", adVarWChar, 255);
  Col("SOURCES_DESCRIPTION", adVarWChar, 255);
  Col("SOURCES_TYPE", adUnsignedSmallInt, 2);
  Col("SOURCES_ISPARENT", adBoolean, 2);
  for (auto& P : RegisteredProviders()) {
    // The persistence provider can be found by name but is not listed as a source.
    if (P.Name == "MSPersist") continue;
    RowData R;
    // Values match columns by position, so this order must follow the Col calls above.
    R.Values = {Variant(P.Name), Variant(P.ParseName), Variant(P.Description), Variant(P.Type),
                Variant(P.IsParent)};
    D.Rows.push_back(std::move(R));
  }
  auto Rs = std::make_shared<Recordset>();
  Rs->OpenData(std::move(D), adLockReadOnly);
  return Rs;
}

namespace {

std::string Utf16LeToUtf8(std::string_view B) {
  std::string R;
  // Takes two bytes per unit, low byte first; an odd last byte is dropped.
  for (size_t I = 0; I + 1 < B.size(); I += 2) {
    uint32_t U = static_cast<uint8_t>(B[I]) | (static_cast<uint8_t>(B[I + 1]) << 8);
    if (U >= 0xD800 && U < 0xDC00 && I + 3 < B.size()) {
      uint32_t L = static_cast<uint8_t>(B[I + 2]) | (static_cast<uint8_t>(B[I + 3]) << 8);
      if (L >= 0xDC00 && L < 0xE000) {
        // Joins a surrogate pair: D83D and DE00 give 10000 + F400 + 200 = 1F600 (hex). The extra
        // step skips the second unit.
        U = 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00);
        I += 2;
      } else {
        // Only the unpaired high surrogate is replaced; the unit after it is decoded on its own in
        // the next round.
        U = 0xFFFD;
      }
    } else if (U >= 0xD800 && U < 0xE000) {
      U = 0xFFFD;
    }
    if (U < 0x80) {
      R += static_cast<char>(U);
    } else if (U < 0x800) {
      // Two-byte form: U+00E9 becomes C3 A9.
      R += static_cast<char>(0xC0 | (U >> 6));
      R += static_cast<char>(0x80 | (U & 0x3F));
    } else if (U < 0x10000) {
      R += static_cast<char>(0xE0 | (U >> 12));
      R += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (U & 0x3F));
    } else {
      R += static_cast<char>(0xF0 | (U >> 18));
      R += static_cast<char>(0x80 | ((U >> 12) & 0x3F));
      R += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (U & 0x3F));
    }
  }
  return R;
}

std::string Utf8ToUtf16Le(std::string_view S) {
  std::string R;
  // Writes one 16-bit unit, low byte first, so larger code points must be split before the call.
  auto Put = [&](uint32_t U) {
    R += static_cast<char>(U & 0xFF);
    R += static_cast<char>(U >> 8);
  };
  for (size_t I = 0; I < S.size();) {
    uint8_t C = static_cast<uint8_t>(S[I]);
    uint32_t U;
    int N;
    // The lead byte's top bits give the sequence length N and its payload bits; a byte that cannot
    // lead becomes U+FFFD and uses up one byte.
    if (C < 0x80)
      U = C, N = 1;
    else if ((C >> 5) == 6)
      U = C & 0x1F, N = 2;
    else if ((C >> 4) == 14)
      U = C & 0x0F, N = 3;
    else if ((C >> 3) == 30)
      U = C & 0x07, N = 4;
    else
      U = 0xFFFD, N = 1;
    for (int K = 1; K < N; ++K) {
      if (I + static_cast<size_t>(K) >= S.size()) {
        U = 0xFFFD;
        N = K;
        break;
      }
      U = (U << 6) | (static_cast<uint8_t>(S[I + static_cast<size_t>(K)]) & 0x3F);
    }
    I += static_cast<size_t>(N);
    if (U >= 0x10000) {
      U -= 0x10000;
      // U+1F600 less 10000 leaves F600 (hex), split into D83D and DE00.
      Put(0xD800 + (U >> 10));
      Put(0xDC00 + (U & 0x3FF));
    } else {
      Put(U);
    }
  }
  return R;
}

}  // namespace

std::string ReadDataLinkFile(const std::string& FileName) {
  std::string Raw;
  try {
    TFileStream F(FileName, fmOpenRead);
    // The limit is 1,048,576 bytes, checked before the content is loaded.
    if (F.Size() > 1 << 20) Raise(E_FAIL_, "The data link file '" + FileName + "' is too large.");
    Raw = F.ReadAll();
  } catch (const EOleException&) {
    // Handlers are tried in order, so this one keeps the size error from being reworded as a
    // failure to open.
    throw;
  } catch (const Exception&) {
    Raise(E_FAIL_, "Could not open the data link file '" + FileName + "'.");
  }
  std::string Text;
  // The byte order mark selects the decoding and is removed; text without one is taken as it is.
  if (Raw.size() >= 2 && static_cast<uint8_t>(Raw[0]) == 0xFF &&
      static_cast<uint8_t>(Raw[1]) == 0xFE)
    Text = Utf16LeToUtf8(std::string_view(Raw).substr(2));
  else if (Raw.size() >= 3 && Raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
    Text = Raw.substr(3);
  else
    Text = Raw;
  TStringList Lines;
  Lines.SetText(Text);
  bool Header = false;
  for (int I = 0; I < Lines.Count(); ++I) {
    std::string L = Trim(Lines[I]);
    if (L.empty()) continue;
    if (!Header) {
      // The first non-blank line must be the header, in any case; even a comment before it ends
      // the search.
      if (!SameText(L, "[oledb]")) break;
      Header = true;
      continue;
    }
    if (L[0] == ';') continue;
    // The first line after the header that is neither blank nor a comment is the result, trimmed.
    return L;
  }
  if (!Header)
    Raise(E_FAIL_,
          "The file '" + FileName + "' is not a data link file: the [oledb] header is missing.");
  // A header with no connection string after it is valid and gives an empty result.
  return {};
}

// ConnectionString should be a single line, because ReadDataLinkFile returns just one.
void WriteDataLinkFile(const std::string& FileName, const std::string& ConnectionString) {
  std::string Text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
                     ConnectionString + "\r\n";
  try {
    TFileStream F(FileName, fmCreate);
    F.WriteString("\xFF\xFE" + Utf8ToUtf16Le(Text));
  } catch (const Exception&) {
    Raise(E_FAIL_, "Could not write the data link file '" + FileName + "'.");
  }
}

}  // namespace Ado
