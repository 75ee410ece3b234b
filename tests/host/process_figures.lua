-- host.process_figures(): the figures follow what the process holds.
local check = require "check"

local function figures()
  local f, message = host.process_figures()
  check.truthy(f, message)
  return f
end

check.cases {
  {"every figure is there and plausible", function()
    local f = figures()
    for _, key in ipairs{"working_set", "private_bytes", "handles"} do
      check.eq(type(f[key]), "number", key)
      check.truthy(f[key] > 0 and f[key] == math.floor(f[key]), key .. " is a positive whole number")
    end
    check.truthy(f.working_set < 2 ^ 31, "a 32-bit process's working set")
    check.truthy(f.private_bytes_source == "system" or f.private_bytes_source == "walk", "private_bytes_source")
    check.truthy(f.handles_source == "system" or f.handles_source == "probe", "handles_source")
  end},

  {"open files are counted as handles, and closed ones no longer", function()
    local before = figures().handles
    local files = {}
    for i = 1, 5 do files[i] = assert(io.open(arg[0], "rb")) end
    check.eq(figures().handles, before + 5, "with five files open")
    for i = 1, 5 do files[i]:close() end
    check.eq(figures().handles, before, "after closing them")
  end},

  {"memory the script holds shows in the private bytes", function()
    collectgarbage("collect")
    local before = figures().private_bytes
    local held = {}
    for i = 1, 1000000 do held[i] = i end  -- 16 MB of array slots
    local during = figures().private_bytes
    check.truthy(during - before >= 8 * 2 ^ 20, string.format("grew by %d bytes", during - before))
    held = nil
    collectgarbage("collect")
    check.truthy(figures().private_bytes < during, "released again")
  end},
}
