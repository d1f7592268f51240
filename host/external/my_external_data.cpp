// The data members: each forwards to the program's DataMethods and stores its value.
#include "host/external/my_external.h"
#include "host/external/member_values.h"

namespace halvane {

namespace {

// A null pointer throws E_POINTER. Inside dataBody this reaches the page as E_UNEXPECTED, so the
// page never sees E_POINTER itself.
const VARIANT& argument(const VARIANT* in) {
    if (!in) throw com::ComError(com::E_POINTER, "argument missing");
    return *in;
}

}  // namespace

HRESULT TMyExternal::readConnectionString(VARIANT* Ret) {
    // The out value is emptied before the body runs, so a failed call leaves Empty rather than
    // what the caller passed in.
    if (Ret) com::VariantClear(Ret);
    return dataBody([&] { store(Ret, services_.data().ReadConnectionString()); });
}

HRESULT TMyExternal::execSql(BSTR Sql, VARIANT* Ret) {
    if (Ret) com::VariantClear(Ret);
    return dataBody([&] { store(Ret, services_.data().ExternalExecSql(com::bstrToUtf8(Sql))); });
}

HRESULT TMyExternal::DataHelper_getTable(BSTR Sql, VARIANT* datatable) {
    if (datatable) com::VariantClear(datatable);
    return dataBody([&] { store(datatable, services_.data().ExternalGetTable(com::bstrToUtf8(Sql))); });
}

// The TableName argument is ignored; only the SQL text reaches ExternalSelectSql.
HRESULT TMyExternal::DataHelper_selectSql(BSTR Sql, BSTR, VARIANT* DataXML) {
    if (DataXML) com::VariantClear(DataXML);
    return dataBody([&] { store(DataXML, services_.data().ExternalSelectSql(com::bstrToUtf8(Sql))); });
}

HRESULT TMyExternal::DataHelper_select(VARIANT* entity, VARIANT* table) {
    if (table) com::VariantClear(table);
    // The table is cleared before the null check on entity, so a missing entity still leaves table
    // Empty.
    return dataBody([&] { store(table, services_.data().ExternalSelect(argument(entity))); });
}

HRESULT TMyExternal::DataHelper_selectJson(VARIANT* strSql, VARIANT* strJson) {
    if (strJson) com::VariantClear(strJson);
    return dataBody([&] { store(strJson, services_.data().ExternalSelectJson(argument(strSql))); });
}

HRESULT TMyExternal::DataHelper_insert(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) {
    if (isOK) com::VariantClear(isOK);
    // Both entity and IDGroup must be non-null. If either is missing, isOK stays Empty and the
    // call returns E_UNEXPECTED.
    return dataBody([&] { store(isOK, services_.data().ExternalInsert(argument(entity), argument(IDGroup))); });
}

HRESULT TMyExternal::DataHelper_update(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) {
    if (isOK) com::VariantClear(isOK);
    return dataBody([&] { store(isOK, services_.data().ExternalUpdate(argument(entity), argument(IDGroup))); });
}

HRESULT TMyExternal::DataHelper_delete(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) {
    if (isOK) com::VariantClear(isOK);
    return dataBody([&] { store(isOK, services_.data().ExternalDelete(argument(entity), argument(IDGroup))); });
}

HRESULT TMyExternal::DataHelper_Dispose(VARIANT* DataObj) {
    // There is no out argument; success is only the S_OK return.
    return dataBody([&] { services_.data().Dispose(argument(DataObj)); });
}

}  // namespace halvane
