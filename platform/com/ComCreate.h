// Creation of in-process objects by class id or ProgID: the class is looked
// up in the classes roots of the registry (the current user's first, then the
// machine's, as HKEY_CLASSES_ROOT shows them), its InprocServer32 library is
// loaded and asked for its class object through DllGetClassObject.
//
// Not done here: local and remote servers, apartments, marshalling,
// aggregation, unloading of libraries (a loaded server stays for the process).
#pragma once

#include "platform/com/ComBase.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// The class id registered for the ProgID (its CLSID subkey); CO_E_CLASSSTRING
// when there is none.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// Only CLSCTX_INPROC_SERVER is served; REGDB_E_CLASSNOTREG when the class is
// not registered, CO_E_DLLNOTFOUND when its library does not load,
// CO_E_ERRORINDLL when the library has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** ppv);
// CoGetClassObject, then IClassFactory::CreateInstance. The caller releases
// the object it receives.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
