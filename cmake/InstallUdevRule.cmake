# Installs the udev rule; runs at install time, when the prefix is final (`cmake --install
# --prefix` may change it). Set by lib/CMakeLists.txt: vexacap_udev_rule (the file) and
# vexacap_udev_rules_dir (VEXACAP_UDEV_RULES_DIR: empty, absolute, or relative to the prefix).
#
# Empty: udev's own folder /usr/lib/udev/rules.d for the system prefixes /usr and /usr/local;
# any other prefix (a user's, a test's) keeps the rule under it, where installing needs no root,
# and says where to copy it. A staged install (DESTDIR) puts /usr/lib/udev/rules.d under DESTDIR.
set(rules_dir "${vexacap_udev_rules_dir}")
if(rules_dir STREQUAL "")
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
    set(rules_dir /usr/lib/udev/rules.d)
  else()
    set(rules_dir "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d")
    get_filename_component(rule_name "${vexacap_udev_rule}" NAME)
    message(STATUS "udev reads no rule from ${rules_dir}: to open the cameras to the plugdev group, "
      "copy ${rules_dir}/${rule_name} to /etc/udev/rules.d as root")
  endif()
elseif(NOT IS_ABSOLUTE "${rules_dir}")
  set(rules_dir "${CMAKE_INSTALL_PREFIX}/${rules_dir}")
endif()
file(INSTALL DESTINATION "${rules_dir}" TYPE FILE FILES "${vexacap_udev_rule}")
