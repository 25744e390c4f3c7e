# The web build (emcmake cmake ... -DSKIRMISH_WEB_PREFIX=DIR): the same targets as the desktop
# build, made from the libraries that scripts/web builds from Debian's source packages into DIR.
# Debian's emscripten has a frozen sysroot without ports, so nothing here is found by the usual
# find modules; each dependency becomes an imported target of the name the desktop build uses.
if(NOT SKIRMISH_WEB_PREFIX OR NOT EXISTS ${SKIRMISH_WEB_PREFIX}/lib)
  message(FATAL_ERROR "the web build needs -DSKIRMISH_WEB_PREFIX=<folder of the web libraries> (scripts/web makes it)")
endif()
set(SKIRMISH_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "where the page (index.html, .js, .wasm, .data) goes")
set(SKIRMISH_TESTS OFF CACHE BOOL "" FORCE)
set(SKIRMISH_BENCH OFF CACHE BOOL "" FORCE)
set(SKIRMISH_SANITIZE OFF CACHE BOOL "" FORCE)
set(SKIRMISH_WEB ON)

# Threads (the backend client's workers) need shared memory in every object; exceptions are
# off by default under emscripten and the game's loaders use them.
add_compile_options(-pthread -fexceptions)
add_link_options(-pthread -fexceptions)
# libc++ 13 lacks <coroutine>: our shim stands first on the include path.
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/include)

set(W ${SKIRMISH_WEB_PREFIX})
function(sk_web_lib name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(L_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
                                             INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${L_INCLUDES}")
  endif()
  if(L_LIBS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${L_LIBS}")
  endif()
  if(L_DEFINES)
    set_target_properties(${name} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}")
  endif()
endfunction()

sk_web_lib(Threads::Threads)
sk_web_lib(OpenSSL::Crypto INCLUDES ${W}/include LIBS ${W}/lib/libcrypto.a)
sk_web_lib(SQLite::SQLite3 INCLUDES ${W}/include LIBS ${W}/lib/libsqlite3.a)
# Header-only: the prefix holds links to the system's copies.
sk_web_lib(nlohmann_json::nlohmann_json INCLUDES ${W}/include)
sk_web_lib(CLI11::CLI11 INCLUDES ${W}/include)
sk_web_lib(glm::glm INCLUDES ${W}/include)
sk_web_lib(PkgConfig::STB INCLUDES ${W}/include/stb LIBS ${W}/lib/libstb.a)
# Bullet's libraries in link order (dynamics before collision before math).
sk_web_lib(sk_bullet INCLUDES ${W}/include/bullet
           LIBS "${W}/lib/libBulletDynamics.a;${W}/lib/libBulletCollision.a;${W}/lib/libLinearMath.a")
sk_web_lib(sk_recast INCLUDES ${W}/include/recastnavigation
           LIBS "${W}/lib/libDetourCrowd.a;${W}/lib/libDetour.a;${W}/lib/libRecast.a")
# The page's GL is WebGL 2 through emscripten's own library, which needs no link of its own.
sk_web_lib(OpenGL::GL)
sk_web_lib(SDL2::SDL2 INCLUDES ${W}/include/SDL2 LIBS ${W}/lib/libSDL2.a)
sk_web_lib(PkgConfig::IMGUI INCLUDES "${W}/include/imgui" LIBS ${W}/lib/libimgui.a
           DEFINES IMGUI_IMPL_OPENGL_ES3)
