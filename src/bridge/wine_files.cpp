#include "wine_files.h"

namespace bridge {
namespace {

// Wine's own export from kernel32; real Windows has no Linux paths.
using DosFileName = WCHAR* (*)(const char*);

// A security descriptor that Wine turns into mode 0600. Wine gives the
// group the rights of every entry for a SID of the process's token, the
// user's own among them; the user bits come from entries for the
// descriptor's owner. So the owner named here is a SID no token holds,
// CREATOR OWNER, and it alone may read and write.
class OwnerOnly {
public:
    OwnerOnly() {
        SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
        auto* acl = reinterpret_cast<ACL*>(acl_);
        ready_ = ::InitializeSid(owner_, &creator, 1) &&
                 (*::GetSidSubAuthority(owner_, 0) = SECURITY_CREATOR_OWNER_RID, true) &&
                 ::InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
                 ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, owner_) &&
                 ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 ::SetSecurityDescriptorOwner(&descriptor_, owner_, FALSE) &&
                 ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    alignas(8) BYTE owner_[SECURITY_MAX_SID_SIZE] = {};
    alignas(8) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool ready_ = false;
};

}  // namespace

std::wstring WindowsPath(const std::string& linuxPath) {
    auto dosFileName = reinterpret_cast<DosFileName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32"), "wine_get_dos_file_name")));
    if (!dosFileName)
        return {};
    WCHAR* name = dosFileName(linuxPath.c_str());
    if (!name)
        return {};
    std::wstring path = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return path;
}

HANDLE OpenOwnFile(const std::wstring& path) {
    static OwnerOnly ownerOnly;
    SECURITY_ATTRIBUTES* attributes = ownerOnly.attributes();
    if (!attributes)
        return INVALID_HANDLE_VALUE;  // a file any umask could open up is not made
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attributes, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace bridge
