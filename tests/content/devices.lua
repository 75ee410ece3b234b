-- calc_file_cid and GetFileSize of what is no file of a disk: the system's devices, a named pipe,
-- a FIFO. Each answers at once with its failure result: nil, -1. A read of any of them could wait
-- for good (the pipe's server and the FIFO's holder never write, a serial port waits for a
-- line), so a watchdog ends the suite, naming the call, when one does not return.
-- arg[1] the device probe DLL, arg[2] the Unix folder that with_fifo.sh made.
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_content_device_probe"))()
local obj = _G["Velquin.Addin.Hollet"]
local unix = arg[2]
local folder = "Z:" .. unix:gsub("/", "\\")

-- Long enough for the busiest machine; a call that answers at once never comes near it.
local patience = 60

local function answer(method, path)
  probe.watch(patience, method .. "(" .. path .. ")")
  local results = {n = 0}
  local function keep(...) results = {n = select("#", ...), ...} end
  keep(obj[method](obj, path))
  probe.unwatch()
  return results
end

check.cases {
  {"a plain file beside the others is read", function()
    check.eq(answer("GetFileSize", folder .. "\\plain.txt")[1], 15)
    check.truthy(answer("calc_file_cid", folder .. "\\plain.txt")[1], "its CID")
  end},

  {"a device, a pipe or a FIFO answers at once: nil and -1", function()
    for _, path in ipairs {
      "COM1", "AUX", "CON", "NUL", "PRN", "LPT1", "CONIN$", "CONOUT$", "\\\\.\\COM1", "\\\\.\\NUL",
      probe.pipe(), "\\\\.\\PhysicalDrive0",
      folder .. "\\fifo", unix .. "/fifo",
      -- Unix files whose names are device names in any folder: the name reaches the device.
      folder .. "\\COM1", folder .. "\\com1.txt", folder .. "\\aux.c",
    } do
      check.eq(answer("calc_file_cid", path).n, 0, "calc_file_cid(" .. path .. ")'s results")
      local size = answer("GetFileSize", path)
      check.eq(size.n, 1, "GetFileSize(" .. path .. ")'s results")
      check.eq(size[1], -1, "GetFileSize(" .. path .. ")")
    end
  end},
}
