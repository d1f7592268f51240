/*
 * Implements what all type infos share. Each handed-out TYPEATTR, FUNCDESC or VARDESC block stays
 * owned in a map, keyed by the pointer the caller got, until the matching Release call erases it.
 * One mutex guards the three maps. The class also answers GetContainingTypeLib and the
 * documentation calls.
 */
#include "platform/com/typeinfo_base.h"

#include "platform/com/typelib.h"

namespace com::detail {

void TypeInfoBase::ReleaseTypeAttr(TYPEATTR* attr) {
    std::lock_guard lock(mutex_);
    // Erasing a pointer that was never handed out, or one already released, does nothing.
    attrs_.erase(attr);
}

void TypeInfoBase::ReleaseFuncDesc(FUNCDESC* desc) {
    std::lock_guard lock(mutex_);
    funcs_.erase(desc);
}

void TypeInfoBase::ReleaseVarDesc(VARDESC* desc) {
    std::lock_guard lock(mutex_);
    vars_.erase(desc);
}

HRESULT TypeInfoBase::GetContainingTypeLib(ITypeLib** library, uint32_t* index) {
    // The library is cleared first. It and the index stay that way, or untouched, on E_NOTIMPL:
    // when there is no library or the type is not in its list.
    if (library) *library = nullptr;
    if (!library_) return E_NOTIMPL;
    const int32_t at = indexInLibrary(*library_, self_);
    if (at < 0) return E_NOTIMPL;
    if (index) *index = static_cast<uint32_t>(at);
    // A new ITypeLib over the description each call.
    if (library) *library = makeTypeLib(*library_).detach();
    return S_OK;
}

HRESULT TypeInfoBase::handOut(std::unique_ptr<TYPEATTR> attr, TYPEATTR** out) {
    std::lock_guard lock(mutex_);
    *out = attr.get();
    attrs_.emplace(attr.get(), std::move(attr));
    return S_OK;
}

HRESULT TypeInfoBase::handOut(std::unique_ptr<FuncDescBlock> block, FUNCDESC** out) {
    std::lock_guard lock(mutex_);
    *out = &block->desc;
    funcs_.emplace(&block->desc, std::move(block));
    return S_OK;
}

HRESULT TypeInfoBase::handOut(std::unique_ptr<VarDescBlock> block, VARDESC** out) {
    std::lock_guard lock(mutex_);
    *out = &block->desc;
    vars_.emplace(&block->desc, std::move(block));
    return S_OK;
}

HRESULT documentation(std::string_view name, std::string_view doc, BSTR* nameOut, BSTR* docOut,
                      uint32_t* helpContext, BSTR* helpFile) {
    if (nameOut) *nameOut = bstrFromUtf8(name);
    // An empty doc gives a null BSTR. There is never a help context or help file.
    if (docOut) *docOut = doc.empty() ? nullptr : bstrFromUtf8(doc);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

}  // namespace com::detail
