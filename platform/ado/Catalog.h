// The catalog of a database: create a database file, and list, create and drop
// tables (with columns and their "Default" and "Nullable" properties), indexes
// (primary key, unique, descending columns), stored procedures and views. Objects
// read from the catalog act on the file at once (Append, Delete); objects made with
// new are filled in first and reach the file when appended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Catalog;
class Command;
class Connection;
class Table;

// A named collection of catalog objects (0-based or by name without regard to
// case; a missing one raises adErrItemNotFound).
template <class T>
class CatalogCollection {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  T& Item(int Index) const;
  T& Item(std::string_view Name) const;
  T& operator[](int Index) const { return Item(Index); }
  T& operator[](std::string_view Name) const { return Item(Name); }
  T* Find(std::string_view Name) const;
  std::shared_ptr<T> ItemPtr(int Index) const;

  // Owner side.
  std::vector<std::shared_ptr<T>>& Items() { return FItems; }

 protected:
  std::vector<std::shared_ptr<T>> FItems;
};

class Column {
 public:
  Column();
  explicit Column(std::string Name, DataTypeEnum Type = adVarWChar, int DefinedSize = 0);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  DataTypeEnum Type() const { return FType; }
  void SetType(DataTypeEnum Value) { FType = Value; }
  int DefinedSize() const { return FDefinedSize; }
  void SetDefinedSize(int Value) { FDefinedSize = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  int NumericScale() const { return FNumericScale; }
  void SetNumericScale(int Value) { FNumericScale = Value; }
  int Attributes() const { return FAttributes; }  // adColFixed, adColNullable
  void SetAttributes(int Value) { FAttributes = Value; }
  // Order of the column inside an index.
  SortOrderEnum SortOrder() const { return FSortOrder; }
  void SetSortOrder(SortOrderEnum Value) { FSortOrder = Value; }
  // "Default" (text of the default expression in the provider's form: text in double
  // quotes, dates as #m/d/yyyy h:nn:ss#, Empty when there is none), "Nullable",
  // "Autoincrement", "Description", "Fixed Length".
  Ado::Properties& Properties() { return FProperties; }

 private:
  std::string FName;
  DataTypeEnum FType = adVarWChar;
  int FDefinedSize = 0;
  int FPrecision = 0;
  int FNumericScale = 0;
  int FAttributes = 0;
  SortOrderEnum FSortOrder = adSortAscending;
  Ado::Properties FProperties;
};

class Columns : public CatalogCollection<Column> {
 public:
  // An owner table that is in the file gets the column at once (ALTER TABLE).
  void Append(std::shared_ptr<Column> Item);
  void Append(const std::string& Name, DataTypeEnum Type = adVarWChar, int DefinedSize = 0);
  void Delete(std::string_view Name);
  void Refresh() {}

  // Owner side: the table whose columns these are when they are in the file.
  std::function<void(Column&)> OnAppend;
};

class Index {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  bool PrimaryKey() const { return FPrimaryKey; }
  void SetPrimaryKey(bool Value) { FPrimaryKey = Value; }  // implies Unique
  bool Unique() const { return FUnique || FPrimaryKey; }
  void SetUnique(bool Value) { FUnique = Value; }
  bool Clustered() const { return false; }
  AllowNullsEnum IndexNulls() const { return FIndexNulls; }
  void SetIndexNulls(AllowNullsEnum Value) { FIndexNulls = Value; }
  // Columns by name, each with its SortOrder.
  Ado::Columns& Columns() { return FColumns; }
  Ado::Properties& Properties() { return FProperties; }

 private:
  std::string FName;
  bool FPrimaryKey = false;
  bool FUnique = false;
  AllowNullsEnum FIndexNulls = adIndexNullsAllow;
  Ado::Columns FColumns;
  Ado::Properties FProperties;
};

class Indexes : public CatalogCollection<Index> {
 public:
  // On a table in the file: creates the index (CREATE [UNIQUE] INDEX); a name in use
  // raises adErrObjectInCollection; an unknown column raises adErrItemNotFound.
  void Append(std::shared_ptr<Index> Item);
  void Delete(std::string_view Name);  // DROP INDEX
  void Refresh();

  Table* Owner = nullptr;
};

class Key {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  KeyTypeEnum Type() const { return FType; }
  void SetType(KeyTypeEnum Value) { FType = Value; }
  const std::string& RelatedTable() const { return FRelatedTable; }
  void SetRelatedTable(const std::string& Value) { FRelatedTable = Value; }
  Ado::Columns& Columns() { return FColumns; }

 private:
  std::string FName;
  KeyTypeEnum FType = adKeyPrimary;
  std::string FRelatedTable;
  Ado::Columns FColumns;
};

class Keys : public CatalogCollection<Key> {
 public:
  // Keys are given with the table before it is appended (primary and unique keys).
  void Append(std::shared_ptr<Key> Item) { FItems.push_back(std::move(Item)); }
  void Refresh() {}
};

class Table {
 public:
  Table();
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);  // renames a table in the file
  // "TABLE", "VIEW", "SYSTEM TABLE".
  const std::string& Type() const { return FType; }
  Ado::Columns& Columns() { return FColumns; }
  Ado::Indexes& Indexes() { return FIndexes; }
  Ado::Keys& Keys() { return FKeys; }
  Ado::Properties& Properties() { return FProperties; }
  Variant DateCreated() const { return FDateCreated; }
  Variant DateModified() const { return FDateModified; }

  // Owner side.
  Catalog* ParentCatalog = nullptr;  // set while the table is in the file
  void Load(Catalog& Parent, const std::string& Name, const std::string& Type);

 private:
  std::string FName;
  std::string FType = "TABLE";
  Ado::Columns FColumns;
  Ado::Indexes FIndexes;
  Ado::Keys FKeys;
  Ado::Properties FProperties;
  Variant FDateCreated, FDateModified;
};

class Tables : public CatalogCollection<Table> {
 public:
  void Append(std::shared_ptr<Table> Item);  // CREATE TABLE from its columns and keys
  void Append(const std::string& Name);      // a table without columns is refused
  void Delete(std::string_view Name);        // DROP TABLE
  // Reads the list again; tables still there keep their objects.
  void Refresh();
  // A name not in the list read so far (a table made by SQL since) is looked for
  // again in the file before it counts as missing.
  using CatalogCollection<Table>::Item;
  using CatalogCollection<Table>::operator[];
  Table& Item(std::string_view Name);
  Table& operator[](std::string_view Name) { return Item(Name); }

  Catalog* Owner = nullptr;
};

// A stored query. Procedures are queries with parameters or action queries; Views
// are row-returning queries without parameters.
class Procedure {
 public:
  const std::string& Name() const { return FName; }
  // A fresh Command on the catalog's connection with the query's SQL text
  // (parameter declarations included) as CommandText and adCmdText as CommandType.
  std::shared_ptr<Ado::Command> Command() const;
  void SetCommand(std::shared_ptr<Ado::Command> Value);  // replaces the stored query
  Variant DateCreated() const { return FDateCreated; }
  Variant DateModified() const { return FDateModified; }

  // Owner side.
  Catalog* ParentCatalog = nullptr;
  std::string FName, FSql;
  bool FIsView = false;
  Variant FDateCreated, FDateModified;
};
using View = Procedure;

class Procedures : public CatalogCollection<Procedure> {
 public:
  // Stores Command's CommandText under Name; a name in use raises
  // adErrObjectInCollection.
  void Append(const std::string& Name, Ado::Command& Command);
  void Delete(std::string_view Name);
  void Refresh();

  Catalog* Owner = nullptr;
  bool FViews = false;
};
using Views = Procedures;

class Catalog {
 public:
  Catalog();
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  std::shared_ptr<Connection> ActiveConnection() const { return FConnection; }
  void SetActiveConnection(std::shared_ptr<Connection> Value);
  void SetActiveConnection(const std::string& ConnectionString);  // opens a connection
  // Creates a new database file from a connection string ("Data Source" names it; an
  // existing file raises "Database already exists.") and makes an open connection
  // on it the active connection, which is returned.
  std::shared_ptr<Connection> Create(const std::string& ConnectionString);

  // Read from the file at first use and by Refresh.
  Ado::Tables& Tables();
  Ado::Procedures& Procedures();
  Ado::Views& Views();
  // One table as Tables() reads it, without reading the others (nullptr when the
  // file has none of that name); the list of tables is left as it is.
  std::shared_ptr<Table> ReadTable(std::string_view Name);

  // Owner side.
  Connection& CheckedConnection() const;  // raises adErrObjectClosed without an open one

 private:
  std::shared_ptr<Connection> FConnection;
  Ado::Tables FTables;
  Ado::Procedures FProcedures;
  Ado::Views FViews;
  bool FTablesRead = false, FProceduresRead = false, FViewsRead = false;
};

}  // namespace Ado
