// Opens Lensio and Tunvex beside Sonvia and binds their exports by name.
#include "sonvia/MediaLibs.h"

#include "media/common/MediaLog.h"

#include <dlfcn.h>

namespace sonvia {

namespace {

// Binds one export; false (logged) when it is missing.
template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn)
{
    // Fn comes from the pointer field, so the field's declared type must match the export: dlsym
    // looks up only the name and returns a bare address.
    fn = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!fn)
        WriteMediaLog("Err: Sonvia: export %s missing\r\n", name);
    return fn != nullptr;
}

void* Open(const char* fileName)
{
    std::string path = OwnFolder() + fileName;
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load rather
    // than a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // afterwards.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror clears its message when read, so it is read once and kept; it may be null, which
        // must not reach %s.
        const char* why = dlerror();
        WriteMediaLog("Err: Sonvia: cannot load %s: %s\r\n", path.c_str(), why ? why : "?");
    }
    return lib;
}

} // namespace

std::string OwnFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    // The slash is kept so that a file name can be appended: /opt/a/b.so gives /opt/a/. A path
    // without a slash gives an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

CMediaLibs& CMediaLibs::Get()
{
    // Destroyed when Sonvia unloads, which closes both libraries.
    static CMediaLibs libs;
    // Initialising a local static is thread-safe: callers that arrive during the first call wait
    // until both libraries have been tried.
    return libs;
}

CMediaLibs::CMediaLibs()
{
    if ((m_lensioLib = Open("libLensio.so"))) {
        bool ok = Bind(m_lensioLib, "VideoCapture_Create", m_lensio.VideoCapture_Create);
        // Unlike &&, &= still runs Bind after a failure, so one run logs each missing export. One
        // missing is enough to keep Lensio() null, though the library stays open until the
        // destructor.
        ok &= Bind(m_lensioLib, "VideoCapture_GetDevs", m_lensio.VideoCapture_GetDevs);
        ok &= Bind(m_lensioLib, "VideoCapture_Start", m_lensio.VideoCapture_Start);
        ok &= Bind(m_lensioLib, "VideoCapture_SetState", m_lensio.VideoCapture_SetState);
        ok &= Bind(m_lensioLib, "VideoCapture_Preview", m_lensio.VideoCapture_Preview);
        ok &= Bind(m_lensioLib, "VideoCapture_ShowPropertyPage", m_lensio.VideoCapture_ShowPropertyPage);
        ok &= Bind(m_lensioLib, "VideoCapture_ChangeScreen", m_lensio.VideoCapture_ChangeScreen);
        ok &= Bind(m_lensioLib, "VideoCapture_Destroy", m_lensio.VideoCapture_Destroy);
        ok &= Bind(m_lensioLib, "VideoRender_Create", m_lensio.VideoRender_Create);
        ok &= Bind(m_lensioLib, "VideoRender_Start", m_lensio.VideoRender_Start);
        ok &= Bind(m_lensioLib, "VideoRender_Draw", m_lensio.VideoRender_Draw);
        ok &= Bind(m_lensioLib, "VideoRender_ChangeScreen", m_lensio.VideoRender_ChangeScreen);
        ok &= Bind(m_lensioLib, "VideoRender_Destroy", m_lensio.VideoRender_Destroy);
        m_lensioOk = ok;
    }
    // Tried whatever became of the first library: either can serve without the other.
    if ((m_tunvexLib = Open("libTunvex.so"))) {
        bool ok = Bind(m_tunvexLib, "Tunvex_Create", m_tunvex.Tunvex_Create);
        ok &= Bind(m_tunvexLib, "Tunvex_GetDevs", m_tunvex.Tunvex_GetDevs);
        ok &= Bind(m_tunvexLib, "Tunvex_Start", m_tunvex.Tunvex_Start);
        ok &= Bind(m_tunvexLib, "Tunvex_Close", m_tunvex.Tunvex_Close);
        ok &= Bind(m_tunvexLib, "AudioPlay_Create", m_tunvex.AudioPlay_Create);
        ok &= Bind(m_tunvexLib, "AudioPlay_GetDevs", m_tunvex.AudioPlay_GetDevs);
        ok &= Bind(m_tunvexLib, "AudioPlay_Start", m_tunvex.AudioPlay_Start);
        ok &= Bind(m_tunvexLib, "AudioPlay_Close", m_tunvex.AudioPlay_Close);
        // Settled before the optional export below, whose absence leaves Tunvex() usable; callers
        // must test that pointer for null.
        m_tunvexOk = ok;
        // Without it the microphone wakes for every block: nothing to log.
        m_tunvex.Tunvex_SetBlocksPerWake = reinterpret_cast<decltype(m_tunvex.Tunvex_SetBlocksPerWake)>(
            dlsym(m_tunvexLib, "Tunvex_SetBlocksPerWake"));
    }
}

CMediaLibs::~CMediaLibs()
{
    // Cleared first, so the getters return null before the code behind the pointers can be
    // unmapped.
    m_lensioOk = m_tunvexOk = false;
    if (m_lensioLib)
        dlclose(m_lensioLib);
    if (m_tunvexLib)
        dlclose(m_tunvexLib);
}

} // namespace sonvia
