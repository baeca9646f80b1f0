// The recordset source of a TMoxAdoTable: builds the recordset from the dataset's
// source settings (table, statement, stored query, schema, file), opens it, and
// reads what it offers: its capabilities, each column's information, defaults and
// required marks, and its properties. It works on its dataset's settings and
// recordset, and calls the dataset back at the steps that are the dataset's own
// (master parameters and link, the filter, a persisted file's marks). Private to
// the dataset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/dataset/MoxAdoTable.h"

class TMoxRecordsetSource {
 public:
  explicit TMoxRecordsetSource(TMoxAdoTable& Table) : T(Table) {}
  TMoxRecordsetSource(const TMoxRecordsetSource&) = delete;
  TMoxRecordsetSource& operator=(const TMoxRecordsetSource&) = delete;

  // Opens the dataset's recordset anew from its settings; a failure after the
  // recordset opened closes it again, so that the next open starts clean.
  void Open();
  // Closes the recordset (a pending provider edit is cancelled) and lets go of
  // the field objects and the stored query's command. Never raises.
  void Close();
  // The recordset's capabilities as a TSupports mask.
  TSupports ReadSupportsMask();
  // Sets one of the "Unique ..." properties; providers without it are left alone.
  static void PutUnique(Ado::Recordset& Rs, const char* Name, const std::string& Value);

  // Per column of the open recordset, in its order.
  const std::vector<TMoxAdoField>& FieldInfo() const { return FFieldInfo; }
  const TMoxAdoField* FindFieldInfo(const std::string& Name) const;
  std::vector<bool>& Writable() { return FFieldWritable; }
  const std::vector<bool>& Writable() const { return FFieldWritable; }
  std::vector<std::string>& Defaults() { return FFieldDefaults; }
  std::vector<bool>& Required() { return FFieldRequired; }
  // The column's default as text; empty for none or an index out of range.
  const std::string& ColumnDefault(int Index) const;

 private:
  void AfterOpen();
  void ReadColumnDefaults();
  void CollectFieldInfo();
  void ReadRecordsetProperties();
  bool HasRecordsetProperty(const std::string& Name);

  TMoxAdoTable& T;
  std::shared_ptr<Ado::Command> FQueryCommand;
  std::vector<TMoxAdoField> FFieldInfo;
  std::vector<bool> FFieldWritable;
  std::vector<std::string> FFieldDefaults;
  std::vector<bool> FFieldRequired;
};
