// Database services over SQLite: the object model the connection and dataset
// components drive. Everything lives in namespace Ado and is held through
// std::shared_ptr (create with std::make_shared).
//
//   Connection   a session on one database file (Connection.h): settings, Open and
//                Close, transactions, Execute, OpenSchema, Errors, Properties.
//   Recordset    rows with a current row (Recordset.h): client (static, in memory,
//                BLOBs on demand) and server (keyset) cursors, moves, bookmarks,
//                AddNew/Update/Delete/Resync/Requery, Filter/Sort/Find/Index+Seek,
//                Clone, Save; Fields/Field (Field.h) read and write the current row.
//   Command      SQL, table names and stored queries with Parameters (Command.h).
//   Stream       bytes or text in memory, the target of Recordset::Save (Stream.h).
//   Catalog      tables, columns, indexes, keys, procedures and views (Catalog.h).
//   JetEngine    compaction into a new file (JetEngine.h).
//   Providers    the provider list and sources rowset, data-link files (Providers.h).
//   Variant      the value type (Variant.h); AdoConsts.h the enums and error codes;
//   Criteria     the Filter/Find language (Criteria.h); Sql.h the SQL dialect;
//   RecordsetPersistence.h the seam for persisted recordset formats.
//
// Failures raise EOleException (platform/rtl/Exceptions.h) with an HRESULT-style
// ErrorCode; those of objects bound to a connection are also recorded in its Errors.
// Names follow the object model; EOF is a C macro, so the end test is IsEOF().
#pragma once

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Criteria.h"
#include "platform/ado/Errors.h"
#include "platform/ado/Field.h"
#include "platform/ado/JetEngine.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetData.h"
#include "platform/ado/RecordsetPersistence.h"
#include "platform/ado/Sql.h"
#include "platform/ado/Stream.h"
#include "platform/ado/Variant.h"
