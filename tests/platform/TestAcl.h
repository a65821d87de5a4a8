#pragma once
// Extended attributes for the file tests, and ACLs in the system's own attribute form, so that a
// test sets them without setfacl: a 32-bit version 2, then one entry after another of a 16-bit
// tag, 16-bit permissions and a 32-bit id, all little-endian.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/xattr.h>

struct AclEntry
{
    uint16_t tag;
    uint16_t permissions; // 4 read, 2 write, 1 execute
    uint32_t id;          // the user or group of a named entry, else kAclNoId
};
constexpr uint16_t kAclUserObject = 0x01, kAclUser = 0x02, kAclGroupObject = 0x04, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr uint32_t kAclNoId = 0xFFFFFFFFu;
constexpr uint32_t kNobody = 65534;
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

inline std::string AclBytes(std::initializer_list<AclEntry> entries)
{
    std::string bytes;
    const auto put = [&bytes](uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& e : entries)
    {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}

// user::rw-, user:nobody:rw-, group::r--, mask::rw-, other::r--: the mode's group bits show the
// mask (rw-), more than the owning group has.
inline std::string NobodyMayWriteAcl()
{
    return AclBytes({{kAclUserObject, 6, kAclNoId},
                     {kAclUser, 6, kNobody},
                     {kAclGroupObject, 4, kAclNoId},
                     {kAclMask, 6, kAclNoId},
                     {kAclOther, 4, kAclNoId}});
}

// Sets an attribute; false where the file's filesystem takes none (skip the test then).
inline bool SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An attribute's value; "(none)" when the file has no such attribute.
inline std::string AttributeOf(const std::string& path, const char* name)
{
    char value[512];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}
