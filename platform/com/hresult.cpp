/*
 * Maps a result code to its text by a linear search of a fixed table of known codes, and falls
 * back to a formatted hexadecimal text for any code not in the table.
 */
#include "platform/com/hresult.h"

#include <cstdio>

namespace com {

std::string describeHResult(HRESULT code) {
    struct Entry {
        HRESULT code;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {E_UNEXPECTED, "灾难性故障"},
        {E_NOTIMPL, "未实现"},
        {E_NOINTERFACE, "不支持此接口"},
        {E_POINTER, "无效指针"},
        {E_FAIL, "未指定的错误"},
        {E_OUTOFMEMORY, "内存不足"},
        {E_INVALIDARG, "参数错误"},
        {E_ACCESSDENIED, "拒绝访问"},
        {DISP_E_TYPEMISMATCH, "类型不匹配"},
        {DISP_E_OVERFLOW, "溢出"},
        {DISP_E_BADPARAMCOUNT, "参数数目错误"},
        {DISP_E_MEMBERNOTFOUND, "找不到成员"},
        {DISP_E_UNKNOWNNAME, "未知名称"},
        {RPC_E_WRONG_THREAD, "应用程序调用一个已为另一线程整理的接口"},
    };
    for (const Entry& e : kTexts)
        if (e.code == code) return e.text;
    char buf[32];
    // The cast to uint32_t prints failure codes as unsigned hex, so E_FAIL gives "error
    // 0x80004005" and not a negative decimal; the 16 characters fit the 32-byte buffer.
    std::snprintf(buf, sizeof buf, "error 0x%08X", static_cast<uint32_t>(code));
    return buf;
}

}  // namespace com
