// Editing: the old-values copy, the touch that starts a provider edit, posting
// the modified lines, cancel, delete, requery of joins and persisted files.
// Provider failures leave the provider's row as it was (its edit or new row is
// cancelled) and are raised with the provider's message, so the dataset's
// OnEditError / OnPostError / OnDeleteError decide on retry, abort or fail.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/MoxBlobStream.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "db/dataset/detail/MoxRecordsetSource.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

using namespace MoxAdoTableAdo;

namespace {

// Provider failures reach the error events as database errors carrying the
// provider's message; everything else passes unchanged.
[[noreturn]] void RaiseAsDatabaseError() {
  try {
    throw;
  } catch (const EOleException& E) {
    if (Ado::IsRowChanged(E)) throw ERowChanged();
    throw EMoxAdoError(E.Message(), E.ErrorCode(), E.HelpContext());
  }
}

}  // namespace

TStream* TMoxAdoTable::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  if (!Blob) DatabaseError("Field '" + Field->DisplayName() + "' is not a BLOB field");
  return new TMoxBlobStream(Blob, Mode);
}

void TMoxAdoTable::SetBlobContent(TField* Field, TBlobContent Content) {
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  if (!Blob || Blob->DataSet() != this)
    DatabaseError("Field '" + Field->DisplayName() + "' is not a BLOB field of this dataset");
  if (!Content.Source) DatabaseError("No content for field '" + Field->DisplayName() + "'");
  if (ReadOnly()) DatabaseError("Cannot write to ReadOnly table!");
  if (!IsEditState(State()) || State() == dsSetKey)
    DatabaseError("Dataset not in edit or insert mode");
  if (Field->ReadOnly()) DatabaseError("Field '" + Field->DisplayName() + "' cannot be modified");
  TRecordBuffer B = ActiveBuffer();
  int Line = Field->FieldNo() - 1;
  TMoxRecordLines& Lines = *Header(B)->FieldValues;
  if (Line < 0 || Line >= static_cast<int>(Lines.size()))
    DatabaseError("Field '" + Field->DisplayName() + "' has no value in the record");
  auto Pending = std::make_shared<TMoxPendingContent>();
  Pending->Size = Content.Source->Size();
  if (auto* Read = dynamic_cast<TMoxBlobStream*>(Content.Replaces);
      Read && FStreams.count(Read) && Read->FStored)
    Pending->Replaces = Read->FStored->Version();
  else
    Content.Replaces = nullptr;
  Pending->Content = std::move(Content);
  StreamsLoseLine(B, Line);
  TMoxRecordLine& L = Lines[Line];
  L.Text = Pending->Size > 0 ? IntToStr(Pending->Size) : std::string();
  L.Modified = true;
  L.Pending = std::move(Pending);
  Blob->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

int64_t TMoxAdoTable::BlobSizeLimit(TField* Field) {
  CheckActive();
  int Line = Field->FieldNo() - 1;
  if (Line < 0 || Line >= static_cast<int>(FFieldObjects.size()) || !FFieldObjects[Line])
    return TDataSet::BlobSizeLimit(Field);
  UpdateCursorPos();
  return FFieldObjects[Line]->ValueLimit();
}

std::string TMoxPendingContent::ReadAll() const {
  std::string Bytes(static_cast<size_t>(Size), '\0');
  Content.Source->SetPosition(0);
  Content.Source->ReadBuffer(Bytes.data(), Size);
  return Bytes;
}

void TMoxAdoTable::MakeOldValues(TRecordBuffer From) {
  FreeOldValues();
  FOldValues = AllocRecordBuffer();
  if (!From) return;
  SyncStreamLines();
  TMoxRecordHeader* S = Header(From);
  TMoxRecordHeader* D = Header(FOldValues);
  D->RecordNumber = S->RecordNumber;
  D->BookmarkFlag = S->BookmarkFlag;
  D->Bookmark = S->Bookmark;
  *D->FieldValues = *S->FieldValues;
  if (CalcFieldsSize() > 0)
    std::memcpy(FOldValues + sizeof(TMoxRecordHeader), From + sizeof(TMoxRecordHeader),
                CalcFieldsSize());
}

void TMoxAdoTable::FreeOldValues() {
  if (FOldValues) FreeRecordBuffer(FOldValues);
}

void TMoxAdoTable::TouchRecord() {
  if (FTouchField < 0) return;
  Ado::Field& F = FieldObject(FTouchField);
  F.SetValue(F.Value());
}

void TMoxAdoTable::InternalEdit() {
  UpdateCursorPos();
  TRecordBuffer Cur = CurrentRecordBuffer();
  MakeOldValues(Cur);
  Ado::Recordset& Rs = *FRecordset;
  if (IsJet()) {
    try {
      TouchRecord();
    } catch (const EOleException& E) {
      FreeOldValues();
      if (E.ErrorCode() == Ado::DB_E_DELETEDROW) {
        try {
          ResyncRecordset();
        } catch (const Exception&) {
          // The edit fails with the row gone either way; the resync only tidies the cursor.
          DebugLogDropped("resyncing a deleted row");
        }
      } else if (Rs.EditMode() != Ado::adEditInProgress) {
        try {
          Rs.Move(0);
          Resync(0);
        } catch (const Exception&) {
          // The edit fails with the provider's error either way; this only tidies the cursor.
          DebugLogDropped("moving back to the edited row");
        }
      }
      RaiseAsDatabaseError();
    }
  }
  if (Cur) FetchRecord(true, Cur);
}

void TMoxAdoTable::CancelProviderEdit() {
  Ado::Recordset& Rs = *FRecordset;
  try {
    if (Rs.EditMode() != Ado::adEditNone)
      Rs.CancelUpdate();
    else if (!Rs.IsBOF() && !Rs.IsEOF())
      Rs.Move(0);
  } catch (const Exception&) {
    // Cancelling is best effort: the recordset drops a pending edit when it next moves.
    DebugLogDropped("cancelling the provider's edit");
  }
}

void TMoxAdoTable::WriteModifiedLines(TRecordBuffer Buffer) {
  SyncStreamLines();
  TMoxRecordLines& Lines = *Header(Buffer)->FieldValues;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const TMoxRecordLine& L = Lines[I];
    if (!L.Modified || I >= FFieldObjects.size() || !FFieldObjects[I] ||
        !FieldWritable(static_cast<int>(I)) || static_cast<int>(I) >= FieldDefs().Count())
      continue;
    TFieldType Type = FieldDefs()[static_cast<int>(I)]->DataType();
    TField* F = I < FDefFields.size() ? FDefFields[I] : nullptr;
    if (L.Pending && !FEncoderReady) {
      const TMoxPendingContent& P = *L.Pending;
      FFieldObjects[I]->SetValueFromStream(
          {P.Content.Source, P.Size, P.Replaces, P.Content.CheckCancel, P.Content.WithinWrite});
      continue;
    }
    const std::string& Text = L.Pending ? L.Pending->ReadAll() : L.Text;
    Ado::Variant V;
    int64_t N = 0;
    if (Text.empty()) {
      V = Ado::Variant::Null();
    } else {
      switch (Type) {
        case ftBytes:
        case ftVarBytes:
          V = F && IsGuidField(F) ? Ado::Variant(Text) : Ado::Variant::FromBytes(Text);
          break;
        case ftFloat:
        case ftBCD:
          // The line was written in this process's number format: read it back so.
          V = Ado::Variant(StrToFloat(Text));
          break;
        case ftCurrency:
          V = Ado::Variant::FromCurrency(StrToFloat(Text));
          break;
        case ftDate:
        case ftTime:
        case ftDateTime: {
          TDateTime D;
          if (!StampTextToDateTime(Text, D)) continue;
          V = Ado::Variant::FromDate(D);
          break;
        }
        case ftBlob:
        case ftGraphic:
        case ftMemo:
        case ftFmtMemo: {
          std::string Content = FEncoderReady ? Encode(Text, false) : Text;
          V = Type == ftMemo || Type == ftFmtMemo ? Ado::Variant(std::move(Content))
                                                  : Ado::Variant::FromBytes(std::move(Content));
          break;
        }
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
          V = TryStrToInt64(Text, N) ? Ado::Variant(static_cast<int>(N)) : Ado::Variant(Text);
          break;
        case ftLargeint:
          V = TryStrToInt64(Text, N) ? Ado::Variant(N) : Ado::Variant(Text);
          break;
        case ftBoolean:
          V = Ado::Variant(SameText(Text, "True") || Text == "-1" || Text == "1");
          break;
        case ftString:
        case ftFixedChar:
        case ftWideString:
          V = Ado::Variant(FEncoderReady ? Encode(Text, false) : Text);
          break;
        default:
          V = Ado::Variant(Text);
          break;
      }
    }
    FFieldObjects[I]->SetValue(std::move(V));
  }
}

void TMoxAdoTable::PostBuffer(TRecordBuffer Buffer, bool Inserting) {
  FRecalcRecNo = false;
  CheckActive();
  Ado::Recordset& Rs = *FRecordset;
  if (!Inserting && IsJet() && Rs.EditMode() != Ado::adEditInProgress) {
    try {
      TouchRecord();
    } catch (const Exception&) {
      // The post reports a row that cannot be written; touching it only takes the lock early.
      DebugLogDropped("touching the row before a post");
      if (Rs.EditMode() != Ado::adEditInProgress) {
        try {
          Rs.Move(0);
        } catch (const Exception&) {
          // The post that follows reports what is wrong with the row.
          DebugLogDropped("moving to the row before a post");
        }
      }
      ResyncRecordset();
      RaiseAsDatabaseError();
    }
  }
  try {
    // A new row left pending by an earlier attempt is reused, never doubled.
    if (Inserting && Rs.EditMode() != Ado::adEditAdd) Rs.AddNew();
    WriteModifiedLines(Buffer);
    Rs.Update();
    if (FLockType == adLockBatchOptimistic && (FSupportsMask & SupportsBit(adUpdateBatch)))
      Rs.UpdateBatch(Ado::adAffectCurrent);
  } catch (const EOleException& E) {
    CancelProviderEdit();
    if (Ado::IsRowChanged(E)) {
      // The row as another user left it is what the buffers show next.
      try {
        Rs.Resync(Ado::adAffectCurrent, Ado::adResyncAllValues);
      } catch (const Exception&) {
        // The post's own error is the one to report; fresh values are a courtesy.
        DebugLogDropped("reading the row another user changed");
      }
    }
    RaiseAsDatabaseError();
  } catch (...) {
    CancelProviderEdit();
    RaiseAsDatabaseError();
  }
  FollowStreamedLines(Buffer);
  TMoxRecordHeader* H = Header(Buffer);
  if (Inserting) {
    MarkCountDirty();
    ++FRowIndex;
    ++FRowGeneration;
    if (!FCanBookmark) {
      try {
        InternalLast();
        H->RecordNumber = FRowIndex - 1;
      } catch (const Exception&) {
        // The new row is posted; its record number is only a hint for the buffers.
        DebugLogDropped("finding a posted row's record number");
      }
    }
  }
  if (FCanBookmark) {
    H->Bookmark = BookmarkAsDouble(Rs);
    if (H->Bookmark > 0) {
      try {
        GotoRecordsetBookmark(H->Bookmark);
      } catch (const Exception&) {
        // The row was posted; the cursor only returns to it.
        DebugLogDropped("returning to the posted row");
      }
    }
  }
  if (FCanResync) {
    try {
      Rs.Resync(Ado::adAffectCurrent, Ado::adResyncAllValues);
    } catch (const Exception&) {
      // A provider that cannot resync one row still posts; the dataset stops asking.
      DebugLogDropped("resyncing the posted row");
      FCanResync = false;
    }
  }
  FreeOldValues();
  RefreshJetCache();
  FPersistentChanged = true;
  FRecalcRecNo = true;
}

void TMoxAdoTable::FollowStreamedLines(TRecordBuffer Buffer) {
  TMoxRecordLines& Lines = *Header(Buffer)->FieldValues;
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (!Lines[I].Pending) continue;
    auto* Read = dynamic_cast<TMoxBlobStream*>(Lines[I].Pending->Content.Replaces);
    Ado::ValueVersion Written = FFieldObjects[I]->WrittenVersion();
    if (Read && FStreams.count(Read) && Read->FStored && Written.Known())
      Read->FStored->Follow(Written);
  }
}

void TMoxAdoTable::InternalPost() {
  TDataSet::InternalPost();  // required fields
  bool Inserting = State() == dsInsert;
  if (!Inserting) UpdateCursorPos();
  PostBuffer(ActiveBuffer(), Inserting);
}

void TMoxAdoTable::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  if (Append) {
    InternalLast();
    SetBookmarkFlag(Buffer, bfEOF);
  }
  PostBuffer(Buffer, true);
}

void TMoxAdoTable::InternalCancel() {
  // Whatever the provider holds open for this row, edit or new row, goes.
  try {
    if (FRecordset->State() != Ado::adStateClosed && FRecordset->EditMode() != Ado::adEditNone)
      FRecordset->CancelUpdate();
  } catch (const Exception&) {
    // Cancelling is best effort: the recordset drops a pending edit when it next moves.
    DebugLogDropped("cancelling the provider's edit");
  }
  FreeOldValues();
  RefreshJetCache();
}

void TMoxAdoTable::InternalDelete() {
  TRecordBuffer Cur = CurrentRecordBuffer();
  if (!Cur) return;
  if (!(FSupportsMask & SupportsBit(adDelete)))
    DatabaseError("The recordset does not support deleting rows");
  UpdateCursorPos();
  Ado::Recordset& Rs = *FRecordset;
  try {
    Rs.Delete(Ado::adAffectCurrent);
  } catch (const EOleException& E) {
    try {
      if (Rs.EditMode() != Ado::adEditNone) Rs.CancelUpdate();
    } catch (const Exception&) {
      // The delete's own error is the one to report.
      DebugLogDropped("cancelling the provider's edit after a failed delete");
    }
    if (E.ErrorCode() == Ado::DB_E_DELETEDROW) {
      // The row is gone already: show the rows that remain.
      MarkCountDirty();
      ResyncRecordset();
      if (!OnDeleteError) return;
    }
    throw EMoxAdoError(E.Message(), E.ErrorCode(), E.HelpContext());
  }
  FBookmarkRows.erase(MoxBookmark::Encode(Header(Cur)->Bookmark));
  ++FRowGeneration;
  RefreshJetCache();
  FPersistentChanged = true;
  MarkCountDirty();
  try {
    if (Rs.IsEOF()) {
      if (!Rs.IsBOF()) Rs.MoveLast();
    } else {
      Rs.MoveNext();
    }
  } catch (const Exception&) {
    // The row is deleted; the cursor's next stand is found on the next navigation.
    DebugLogDropped("moving off a deleted row");
  }
}

void TMoxAdoTable::DoAfterPost() {
  TDataSet::DoAfterPost();
  SavePersistentFile(true);
  if (FQueryIsJoin && FRequeryJoinedTables) RequeryRecordset();
}

void TMoxAdoTable::DoAfterDelete() {
  TDataSet::DoAfterDelete();
  SavePersistentFile(true);
}

void TMoxAdoTable::RequeryRecordset() {
  if (!FCursorOpen) return;
  CheckBrowseMode();
  ClearBuffers();
  if (FTableType == adCmdStoredProc) {
    FSource->Close();
    FSource->Open();
  } else {
    FRecordset->Requery();
    FFieldObjects.clear();
    for (int I = 0; I < FRecordset->Fields().Count(); ++I)
      FFieldObjects.push_back(FRecordset->Fields().ItemPtr(I));
  }
  MarkCountDirty();
  ++FRowGeneration;
  ActivateBuffers();
  First();
}
