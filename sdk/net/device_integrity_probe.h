#pragma once
// The device-integrity probe behind DeviceRecord.integrityFlag: whether the system looks
// modified (the device facts say so) or a debugger is attached to the process.

namespace platform {
class Environment;
}

namespace sdk {

class DeviceIntegrityProbe {
 public:
  DeviceIntegrityProbe() = delete;

  // True when the device facts report a modified system or a tracer (a debugger) is
  // attached to this process. Any thread; reads /proc/self/status each time.
  static bool deviceLooksModified(platform::Environment& env);
  // The tracer part alone: the TracerPid line of /proc/self/status is not 0. False when
  // the file cannot be read.
  static bool debuggerAttached();
};

}  // namespace sdk
