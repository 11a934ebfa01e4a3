// The host of msvc_host.c linked the MinGW way instead: by g++, with its
// runtime, against libKOVA.dll.a alone, so that every declaration of kova.h
// is imported through the MinGW import library too.
int Start();

int main() { return Start(); }
