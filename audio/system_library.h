// A library of the system opened when first needed rather than with the
// audio library: what only some streams or some machines use (libcurl for
// radio streams, SDL2 when no PulseAudio server answers) then costs the
// programs that never use it neither the memory nor the start-up time of it
// and of the libraries it loads in turn. Opened by its file name (its
// soname), found as the dynamic loader finds the libraries a program links,
// and never closed: what it hands out may outlive any one user.
//
// Thread: a SystemLibrary is filled by one thread (the caller of a loading
// function's once-only initialisation), then only read.
#pragma once

#include <string>

namespace dravius::audio {

class SystemLibrary {
public:
    // Throws Error(`code`) saying why when the library cannot be opened.
    SystemLibrary(const char* soname, int code);

    // Sets `function` to the library's function `name`, whose type the
    // header that declares it gives (decltype(&name)); throws Error(`code`)
    // when the library lacks it.
    template <class F>
    void bind(F& function, const char* name) const {
        function = reinterpret_cast<F>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string soname_;
    int code_;
};

}  // namespace dravius::audio
