#pragma once
// The framework's growable byte buffer, used for instance state and host chunks.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

class WDL_HeapBuf
{
public:
    WDL_HeapBuf() = default;
    WDL_HeapBuf(const void* data, int size) { Append(data, size); }

    int GetSize() const { return static_cast<int>(bytes.size()); }
    unsigned char* Get() { return bytes.data(); }
    const unsigned char* Get() const { return bytes.data(); }
    // Grows or shrinks to n bytes; new bytes are zero.
    bool ChangeSize(int n)
    {
        if (n < 0)
            return false;
        bytes.resize(static_cast<size_t>(n), 0);
        return true;
    }
    bool Append(const void* data, int size)
    {
        if (size < 0 || (size > 0 && !data))
            return false;
        const auto* p = static_cast<const unsigned char*>(data);
        if (size > 0 && !bytes.empty() && p >= bytes.data() && p < bytes.data() + bytes.size())
        {
            // Appending part of this buffer to itself: growing would move the source.
            const std::vector<unsigned char> copy(p, p + size);
            bytes.insert(bytes.end(), copy.begin(), copy.end());
            return true;
        }
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    // Appends a value in the processor's byte order.
    template <typename T> bool Put(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return Append(&v, static_cast<int>(sizeof(T)));
    }
    // Reads a value at pos; returns the position after it, or -1 when the bytes run out.
    template <typename T> int Read(T* out, int pos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (pos < 0 || static_cast<int64_t>(pos) + static_cast<int64_t>(sizeof(T)) > GetSize())
            return -1;
        std::memcpy(out, bytes.data() + pos, sizeof(T));
        return pos + static_cast<int>(sizeof(T));
    }
    void Clear() { bytes.clear(); }

private:
    std::vector<unsigned char> bytes;
};
