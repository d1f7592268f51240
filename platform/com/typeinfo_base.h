// What every type info of ours shares: the blocks it hands out until they are released,
// its documentation answer and the library it belongs to. Private to the layer.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/typeinfo.h"

namespace com::detail {

// What GetFuncDesc hands out, kept until ReleaseFuncDesc.
struct FuncDescBlock {
    FUNCDESC desc;
    std::vector<ELEMDESC> params;
    std::vector<TYPEDESC> pointees;
};

// What GetVarDesc hands out, kept until ReleaseVarDesc.
struct VarDescBlock {
    VARDESC desc;
    VARIANT value{};
};

class TypeInfoBase : public ITypeInfo {
public:
    using Interface = ITypeInfo;

    void ReleaseTypeAttr(TYPEATTR* attr) override;
    void ReleaseFuncDesc(FUNCDESC* desc) override;
    void ReleaseVarDesc(VARDESC* desc) override;
    HRESULT GetContainingTypeLib(ITypeLib** library, uint32_t* index) override;

protected:
    // The type as its library lists it; `library` may be null. Set by the constructor.
    void belongsTo(TypeRef self, const LibraryDesc* library) {
        self_ = self;
        library_ = library;
    }
    HRESULT handOut(std::unique_ptr<TYPEATTR> attr, TYPEATTR** out);
    HRESULT handOut(std::unique_ptr<FuncDescBlock> block, FUNCDESC** out);
    HRESULT handOut(std::unique_ptr<VarDescBlock> block, VARDESC** out);
    // The library's version, which its enums and aliases carry.
    uint16_t libraryMajor() const { return library_ ? library_->majorVersion : 0; }
    uint16_t libraryMinor() const { return library_ ? library_->minorVersion : 0; }

private:
    TypeRef self_;
    const LibraryDesc* library_ = nullptr;
    std::mutex mutex_;
    std::map<TYPEATTR*, std::unique_ptr<TYPEATTR>> attrs_;
    std::map<FUNCDESC*, std::unique_ptr<FuncDescBlock>> funcs_;
    std::map<VARDESC*, std::unique_ptr<VarDescBlock>> vars_;
};

HRESULT documentation(std::string_view name, std::string_view doc, BSTR* nameOut, BSTR* docOut,
                      uint32_t* helpContext, BSTR* helpFile);

}  // namespace com::detail
