// The vocabulary of the dataset framework: field types, dataset states, data
// events, record-fetch modes, bookmark flags and the error helper every layer of
// the data stack raises through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftGuid,
};

// The name of a field type as the type list spells it ("String", "Integer", ...).
const char* FieldTypeName(TFieldType Type);

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// States in which field values may be written.
bool IsWriteState(TDataSetState State);
// dsEdit, dsInsert, dsSetKey: a row is being changed.
bool IsEditState(TDataSetState State);

// What data sources and links are told. Info carries a TField* for
// deFieldChange / deRecordChange (may be null), a scroll distance for
// deDataSetScroll, and the new "active" flag for deDisabledStateChange.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// Resync options: rmExact requires the cursor's row to still exist, rmCenter puts
// it in the middle of the buffer ring instead of keeping its ring position.
enum TResyncModeFlag : unsigned { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;

enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataAction { daFail, daAbort, daRetry };

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// Field definition attributes (a bit set).
enum TFieldAttributeFlag : unsigned {
  faHiddenCol = 1,
  faReadonly = 2,
  faRequired = 4,
  faLink = 8,
  faUnNamed = 16,
  faFixed = 32,
};
using TFieldAttributes = unsigned;

// Locate options (a bit set).
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// A record buffer: one block of GetRecordSize() bytes that the concrete dataset
// allocates and lays out; the framework only hands it around.
using TRecordBuffer = uint8_t*;

// Bookmarks are byte strings of BookmarkSize() bytes; empty means "no bookmark".
using TBookmark = std::string;
using TBookmarkStr = std::string;

// Raises EDatabaseError with the text as it stands.
[[noreturn]] void DatabaseError(const std::string& Message);
