# Makes the sandbox's newer release in the layout of dovecart-hub's release folder:
#   cmake -DSIGNRELEASE=... -DPROGRAM=... -DSTRIP=... -DVERSION=a.b.c.d -DDIR=... -P DemoRelease.cmake
# The demo release key is made once per build folder and only ever signs this copy; the demo
# folder trusts its public key (TBData/release.pub).
set(key "${DIR}/demo-release.key")
set(pub "${DIR}/demo-release.pub")
file(MAKE_DIRECTORY "${DIR}")
if(NOT EXISTS "${key}")
  execute_process(COMMAND "${SIGNRELEASE}" keygen "${key}" "${pub}" COMMAND_ERROR_IS_FATAL ANY)
endif()
# A release is the program without its debugging information; the version record stays (it is
# data the program reads).
set(plain "${DIR}/Dovecart.plain")
if(STRIP)
  execute_process(COMMAND "${STRIP}" -o "${plain}" "${PROGRAM}" COMMAND_ERROR_IS_FATAL ANY)
else()
  file(COPY_FILE "${PROGRAM}" "${plain}")
endif()
execute_process(COMMAND "${SIGNRELEASE}" stamp "${plain}" "${DIR}/Dovecart.exe" "${VERSION}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${plain}")
execute_process(COMMAND "${SIGNRELEASE}" sign "${key}" "${DIR}/Dovecart.exe"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Written last, as a release is published.
file(WRITE "${DIR}/version.txt" "${VERSION}\n")
