// The client library is loaded when the first server connection is made, not when
// a program starts: linked in, it and the two dozen libraries it needs (TLS,
// Kerberos, LDAP) cost every start of a command several times the work of a
// command on a database file. The functions the provider calls are defined here
// with the client library's own declarations, each passing on to the loaded one.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/postgresql/PgSession.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr const char* kLibrary = "libpq.so.5";

[[noreturn]] void CannotLoad(const char* What) {
  const char* Why = dlerror();
  throw EOleException("The PostgreSQL client library (" + std::string(kLibrary) +
                          ") cannot be used: " + (Why ? Why : What),
                      Ado::E_FAIL_, Ado::Detail::kPgSource);
}

void* Library() {
  // Loaded once for the life of the process; never unloaded, as results and
  // connections may outlive any one user.
  static void* const Handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!Handle) CannotLoad("not found");
  return Handle;
}

template <class Fn>
Fn* Symbol(const char* Name) {
  void* Address = dlsym(Library(), Name);
  if (!Address) CannotLoad(Name);
  return reinterpret_cast<Fn*>(Address);
}

}  // namespace

#define MOX_PQ(Ret, Name, Params, Args)                                \
  Ret Name Params {                                                    \
    static decltype(Name)* const Real = Symbol<decltype(Name)>(#Name); \
    return Real Args;                                                  \
  }

extern "C" {

MOX_PQ(PGconn*, PQconnectdbParams,
       (const char* const* keywords, const char* const* values, int expand_dbname),
       (keywords, values, expand_dbname))
MOX_PQ(ConnStatusType, PQstatus, (const PGconn* conn), (conn))
MOX_PQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
MOX_PQ(char*, PQerrorMessage, (const PGconn* conn), (conn))
MOX_PQ(int, PQconnectionNeedsPassword, (const PGconn* conn), (conn))
MOX_PQ(char*, PQhost, (const PGconn* conn), (conn))
MOX_PQ(char*, PQport, (const PGconn* conn), (conn))
MOX_PQ(int, PQlibVersion, (void), ())
MOX_PQ(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg),
       (conn, proc, arg))
MOX_PQ(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))
MOX_PQ(PGresult*, PQexecParams,
       (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
        const char* const* paramValues, const int* paramLengths, const int* paramFormats,
        int resultFormat),
       (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
MOX_PQ(PGresult*, PQprepare,
       (PGconn * conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes),
       (conn, stmtName, query, nParams, paramTypes))
MOX_PQ(PGresult*, PQdescribePrepared, (PGconn * conn, const char* stmt), (conn, stmt))
MOX_PQ(ExecStatusType, PQresultStatus, (const PGresult* res), (res))
MOX_PQ(char*, PQresultErrorMessage, (const PGresult* res), (res))
MOX_PQ(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode))
MOX_PQ(char*, PQcmdTuples, (PGresult * res), (res))
MOX_PQ(int, PQntuples, (const PGresult* res), (res))
MOX_PQ(int, PQnfields, (const PGresult* res), (res))
MOX_PQ(char*, PQfname, (const PGresult* res, int field_num), (res, field_num))
MOX_PQ(Oid, PQftable, (const PGresult* res, int field_num), (res, field_num))
MOX_PQ(int, PQftablecol, (const PGresult* res, int field_num), (res, field_num))
MOX_PQ(Oid, PQftype, (const PGresult* res, int field_num), (res, field_num))
MOX_PQ(int, PQfmod, (const PGresult* res, int field_num), (res, field_num))
MOX_PQ(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),
       (res, tup_num, field_num))
MOX_PQ(int, PQgetlength, (const PGresult* res, int tup_num, int field_num),
       (res, tup_num, field_num))
MOX_PQ(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),
       (res, tup_num, field_num))

// Called from destructors: nothing to free never loads the library (nor fails).
void PQclear(PGresult* res) {
  if (!res) return;
  static decltype(PQclear)* const Real = Symbol<decltype(PQclear)>("PQclear");
  Real(res);
}

void PQfinish(PGconn* conn) {
  if (!conn) return;
  static decltype(PQfinish)* const Real = Symbol<decltype(PQfinish)>("PQfinish");
  Real(conn);
}

}  // extern "C"
