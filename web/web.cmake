# The WebAssembly build (emcmake; tools/web.sh sets it up): the same engine, game and
# embedded service, linked against the libraries tools/web.sh built from Debian's sources
# into ZEPH_WEB_PREFIX, into a page of build-web/. Included by the top CMakeLists.txt
# instead of the desktop's targets.
if(NOT ZEPH_WEB_PREFIX)
  message(FATAL_ERROR "ZEPH_WEB_PREFIX: the libraries built for the web (tools/web.sh builds them)")
endif()
set(P ${ZEPH_WEB_PREFIX})

# Every object shares one memory with the game's threads; exceptions as on the desktop, as
# WebAssembly's own (a call with something to clean up stays in the module);
# what libc++ 13 lacks of C++20 from the compatibility folder, included first everywhere.
# A sequence that hands over to another (symmetric transfer) is a tail call: WebAssembly's
# own, which browsers have had since 2023.
set(ZEPH_WEB_COMPAT ${CMAKE_SOURCE_DIR}/engine/web/compat)
add_compile_options(-mtail-call -pthread -fwasm-exceptions -fcoroutines-ts -Wno-deprecated-experimental-coroutine
                    "SHELL:-include ${ZEPH_WEB_COMPAT}/web_compat.h")
add_link_options(-mtail-call -pthread -fwasm-exceptions)
include_directories(BEFORE ${ZEPH_WEB_COMPAT})

# The libraries by their files: emcc's own SDL 1 headers sit on its include path, so the
# prefix's come first, and nothing is looked for anywhere else.
add_library(zeph_web_libs INTERFACE)
target_include_directories(zeph_web_libs INTERFACE ${P}/include/SDL2 ${P}/include/bullet ${P}/include)
target_link_libraries(zeph_web_libs INTERFACE
  ${P}/lib/libSDL2_ttf.a ${P}/lib/libSDL2_image.a ${P}/lib/libfreetype.a ${P}/lib/libSDL2.a
  ${P}/lib/libbox2d.a ${P}/lib/libBulletDynamics.a ${P}/lib/libBulletCollision.a ${P}/lib/libLinearMath.a
  ${P}/lib/libsqlite3.a -lopenal)
foreach(lib libSDL2.a libSDL2_ttf.a libSDL2_image.a libfreetype.a libbox2d.a libBulletDynamics.a libsqlite3.a)
  if(NOT EXISTS ${P}/lib/${lib})
    message(FATAL_ERROR "${P}/lib/${lib} is missing: tools/web.sh deps builds it")
  endif()
endforeach()

# The service core without the server's stores, and with the browser's random numbers and
# a hash of its own instead of OpenSSL's.
file(GLOB ZEPH_BACKEND_SOURCES CONFIGURE_DEPENDS backend/*.cpp)
list(FILTER ZEPH_BACKEND_SOURCES EXCLUDE REGEX "/backend/(pg_storage|redis_rank_index|open_stores|crypto)\\.cpp$")
add_library(zeph_backend STATIC ${ZEPH_BACKEND_SOURCES} engine/web/crypto_web.cpp)
target_include_directories(zeph_backend PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zeph_backend PRIVATE zeph_web_libs)

# The engine: the desktop's, with the browser's HTTP client (fetch) in place of the
# loadable cpp-httplib module.
file(GLOB_RECURSE ZEPH_ENGINE_SOURCES CONFIGURE_DEPENDS engine/*.cpp)
list(FILTER ZEPH_ENGINE_SOURCES EXCLUDE REGEX "/engine/backend/(http_backend|http_module)\\.cpp$")
add_library(zeph_engine STATIC ${ZEPH_ENGINE_SOURCES})
target_include_directories(zeph_engine PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zeph_engine PUBLIC zeph_web_libs PRIVATE zeph_backend)
set(ZEPH_APP_ID io.github.zephrana.Zephrana)
target_compile_definitions(zeph_engine PUBLIC ZEPH_VERSION="${PROJECT_VERSION}" ZEPH_APP_ID="${ZEPH_APP_ID}")

file(GLOB ZEPH_GAME_SOURCES CONFIGURE_DEPENDS
  game/*.cpp level/*.cpp flight/*.cpp camera/*.cpp ui/*.cpp online/*.cpp services/*.cpp)
add_library(zeph_game STATIC ${ZEPH_GAME_SOURCES}
  app/game_registry.cpp app/pilot.cpp app/input_script.cpp app/game_state.cpp)
target_link_libraries(zeph_game PUBLIC zeph_engine)

add_executable(zephrana app/web_main.cpp app/backend_setup.cpp)
target_link_libraries(zephrana PRIVATE zeph_game zeph_backend)
set_target_properties(zephrana PROPERTIES SUFFIX ".js")
# The game's threads (the content's read-ahead, the backend's worker, the analytics) are
# started before main, so that none waits for the page to give it a worker. The memory
# grows as levels need it. The content is packed beside the script and read into memory
# before main; /profile is IndexedDB (web/pre.js).
set(ZEPH_WEB_LINK
  -sPTHREAD_POOL_SIZE=6 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB
  -sFETCH=1 -lidbfs.js -sENVIRONMENT=web,worker -sEXIT_RUNTIME=0 -sMINIFY_HTML=0
  -sEXPORTED_RUNTIME_METHODS=[FS,ccall,UTF8ToString] -sEXPORTED_FUNCTIONS=[_main,_zeph_web_user_gesture,_zeph_web_report,_malloc,_free]
  --pre-js ${CMAKE_SOURCE_DIR}/web/pre.js
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
  "SHELL:--exclude-file ${CMAKE_SOURCE_DIR}/content/icons/zephrana.svg")
target_link_options(zephrana PRIVATE ${ZEPH_WEB_LINK})
file(GLOB_RECURSE ZEPH_CONTENT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/*)
set_property(TARGET zephrana APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/pre.js ${ZEPH_CONTENT_FILES})

# The page around it: its HTML, the app manifest and icons, and the service worker, whose
# cache is named after the files it keeps so that a new build replaces the old one. Made
# again whenever the game or a file of the page changes.
set(ZEPH_PAGE_SOURCES ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/sw.js
    ${CMAKE_SOURCE_DIR}/web/make_page.py ${CMAKE_SOURCE_DIR}/content/icons/zephrana.png
    ${CMAKE_SOURCE_DIR}/content/icons/zephrana.svg)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
  COMMAND python3 ${CMAKE_SOURCE_DIR}/web/make_page.py --source ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR}
          --version ${PROJECT_VERSION}
  DEPENDS zephrana ${ZEPH_PAGE_SOURCES}
  VERBATIM)
add_custom_target(zephrana_page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js)
