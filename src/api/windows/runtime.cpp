// The DLL's own versions of two functions of the runtime it links in. The
// runtime's would bring x87 code into the DLL.
#include <cstdlib>
#include <exception>

// The runtime's default terminate handler prints the type of the exception
// through the demangler and MinGW's printf, whose conversions of floating
// point use the x87 unit. No exception leaves an entry point, so terminating
// is a fault of the library's: the handler aborts, printing nothing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The runtime's TLS callback may call _fpreset for each new thread of the
// process, which in MinGW's runtime reinitialises that thread's x87 unit: the
// host's thread. The library does not use the x87 unit, so there is nothing
// to reset.
extern "C" void _fpreset() {}
