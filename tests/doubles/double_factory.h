/* The static class object of a test double: records "CreateInstance" and makes its object
   through create. */
#ifndef HOLLET_DOUBLE_FACTORY_H
#define HOLLET_DOUBLE_FACTORY_H

#include <windows.h>
#include <unknwn.h>

struct double_factory {
    IClassFactory IClassFactory_iface;
    HRESULT (*create)(REFIID riid, void** out);
};

extern const IClassFactoryVtbl double_factory_vtbl;

/* DllGetClassObject for one class: the factory for clsid, CLASS_E_CLASSNOTAVAILABLE otherwise. */
HRESULT double_class_object(struct double_factory* factory, REFCLSID expected, REFCLSID clsid, REFIID riid,
                            void** out);

#endif
