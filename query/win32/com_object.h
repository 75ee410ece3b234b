// A COM library loaded by path that holds one object of Clsid, made when it is built.
#pragma once
#include <string>
#include "com/com_ptr.h"
#include "com_dll.h"

namespace zq::win32 {

template <const CLSID* Clsid, class Interface>
class com_object : public com_dll {
public:
    // Loads the library and makes the object; either failing leaves the pointer null.
    explicit com_object(const std::wstring& path) {
        if (load(path)) create_instance(*Clsid, __uuidof(Interface), object_.put_void());
    }

    // The object goes first, then the library that holds its code.
    ~com_object() override {
        object_.reset();
        unload();
    }

    Interface* object() const { return object_.get(); }

private:
    com::com_ptr<Interface> object_;
};

}  // namespace zq::win32
