// The base of every device library object and of every generic fallback object.
#pragma once

// Virtual operations in slot order: GetName, GetVersion, Release, then the destructor. Strings
// are UTF-16 and stay valid while the object lives. The service never deletes a device object:
// it gives it back with Release, which destroys it.
class KVXObject {
public:
    virtual const char16_t* GetName() = 0;
    virtual const char16_t* GetVersion() = 0;
    virtual void Release() = 0;

protected:
    virtual ~KVXObject() = default;
};
