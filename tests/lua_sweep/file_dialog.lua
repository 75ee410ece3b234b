-- FileDialog swept over failing script allocations on the real common dialog, worked by
-- ui_probe's driver thread: every step gives the chosen paths, nothing, or a memory error caught
-- by pcall, and afterwards the dialog and the object work as before.
-- arg[1] the probe DLL, arg[2] a scratch folder.
package.path = arg[0]:gsub("[^/\\]+$", "") .. "?.lua;" .. package.path
local check = require "check"
local sweep = require "sweep"
if not os.getenv("DISPLAY") then error("the dialog sweep needs a display: run it under xvfb-run", 0) end
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]
check.truthy(probe.hold_dialog_lock(), "the dialog suites' lock")
local folder = probe.full_path(arg[2] .. "\\sweep")
check.truthy(probe.mkdir(folder), "scratch folder")
local function at(name) return folder .. "\\" .. name end
for _, name in ipairs {"a.txt", "b.txt"} do check.truthy(probe.write(at(name), "x"), name) end

-- The driver of a step whose call ran out of memory before any dialog showed reports that none
-- appeared; its report is collected before the next step starts.
local driving = false
local function collect_report()
  if not driving then return nil end
  driving = false
  return probe.report()
end

local function same_paths(paths, expected)
  check.eq(#paths, #expected, "paths")
  for i = 1, #expected do check.eq(paths[i], expected[i], "path " .. i) end
end

check.cases {
  {"two files chosen in the open dialog", function()
    sweep.run("FileDialog",
      function() return obj:FileDialog(true, "All files|*.*") end,
      function(n, paths)
        local report = collect_report()
        check.eq(report.error, nil, "driver")
        if n == 1 then
          check.eq(type(paths), "table")
          same_paths(paths, {at("b.txt"), at("a.txt")})
        else
          check.eq(n, 0, "results: a table, or none when it could not be made")
        end
      end,
      function()
        collect_report()
        probe.drive({{"open_folder", folder}, {"type", '"b.txt" "a.txt"'}, {"ok"}})
        driving = true
      end)
    collect_report()
  end},

  {"afterwards the dialog and the object work as before", function()
    probe.drive({{"type", at("a.txt")}, {"ok"}})
    local paths = obj:FileDialog(true, "All files|*.*")
    check.eq(probe.report().error, nil, "driver")
    same_paths(paths, {at("a.txt")})
    check.eq(#obj:calc_file_cid(at("a.txt")), 40)
    check.eq(obj:GetFileSize(at("a.txt")), 1)
  end},
}
