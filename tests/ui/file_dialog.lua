-- The real common dialog, shown by FileDialog and worked by ui_probe's driver thread.
-- arg[1] the probe DLL, arg[2] a scratch folder, arg[3] where the open dialog's picture goes.
local check = require "check"
if not os.getenv("DISPLAY") then error("the dialog suite needs a display: run it under xvfb-run", 0) end
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]
-- Build trees share one Wine prefix, and with it one desktop: one dialog suite at a time.
check.truthy(probe.hold_dialog_lock(), "the dialog suites' lock")
local folder = probe.full_path(arg[2] .. "\\dialog")
local picture = probe.full_path(arg[3])
check.truthy(probe.mkdir(folder), "scratch folder")

local function at(name) return folder .. "\\" .. name end
local function touch(path) check.truthy(probe.write(path, "x"), "made " .. path) end

-- Shows the dialog with FileDialog's arguments while the driver takes the steps; checks that
-- FileDialog gave exactly one table and returns it with what the driver saw.
-- A dialog that never showed is tried once more: the shared desktop may have been restarting.
local function choose(steps, ...)
  local function collect(...) return select("#", ...), ... end
  local n, paths, report
  for attempt = 1, 2 do
    probe.drive(steps)
    n, paths = collect(obj:FileDialog(...))
    report = probe.report()
    if report.error ~= "no file dialog appeared" then break end
    print("# no dialog appeared; once more")
    host.sleep(2000)
  end
  check.eq(report.error, nil, "driver")
  check.eq(n, 1, "FileDialog's results")
  check.eq(type(paths), "table", "FileDialog's result")
  return paths, report
end

local function same_list(actual, expected, what)
  check.eq(#actual, #expected, (what or "list") .. " length")
  for i = 1, #expected do check.eq(actual[i], expected[i], (what or "list") .. " " .. i) end
end

for _, name in ipairs {"one.txt", "a.txt", "b.txt", "c.txt", "existing.txt"} do touch(at(name)) end

check.cases {
  {"one file chosen in the open dialog gives its full path", function()
    local paths = choose({{"shot", picture}, {"type", at("one.txt")}, {"ok"}}, true, "Text files|*.txt|All files|*.*|")
    same_list(paths, {at("one.txt")})
    check.truthy(#probe.read(picture) > 10000, "the picture of the open dialog")
  end},

  {"three files in one folder come in the dialog's order", function()
    local paths = choose({{"open_folder", folder}, {"type", '"c.txt" "a.txt" "b.txt"'}, {"ok"}},
                         true, "All files|*.*")
    same_list(paths, {at("c.txt"), at("a.txt"), at("b.txt")})
  end},

  {"files at the root of a drive have one backslash", function()
    local stem = "hollet-ui-" .. probe.process_id()
    local names = {stem .. "-a.txt", stem .. "-b.txt"}
    for _, n in ipairs(names) do touch("C:\\" .. n) end
    local ok, message = pcall(function()
      local paths = choose({{"open_folder", "C:\\"}, {"type", '"' .. names[1] .. '" "' .. names[2] .. '"'}, {"ok"}},
                           true, "All files|*.*")
      same_list(paths, {"C:\\" .. names[1], "C:\\" .. names[2]})
    end)
    for _, n in ipairs(names) do probe.remove("C:\\" .. n) end
    assert(ok, message)
  end},

  {"the save dialog adds the default extension to a typed name", function()
    same_list(choose({{"type", at("report")}, {"ok"}}, false, "All files|*.*", "txt"), {at("report.txt")})
  end},

  {"the save dialog takes an existing file without asking", function()
    local paths, report = choose({{"type", at("existing.txt")}, {"ok"}}, false, "Text files|*.txt", "txt")
    same_list(paths, {at("existing.txt")})
    check.eq(report.prompts, 0, "questions asked")
  end},

  {"cancel gives an empty table", function()
    for _, open in ipairs {true, false} do
      check.eq(#choose({{"cancel"}}, open, "All files|*.*"), 0)
    end
  end},

  {"a filter without a final bar is the same list as with one", function()
    for _, filter in ipairs {"Text files|*.txt|All files|*.*", "Text files|*.txt|All files|*.*|"} do
      local _, report = choose({{"read_filters"}, {"cancel"}}, true, filter)
      same_list(report.filters, {"Text files", "All files"}, filter)
    end
  end},

  {"numbers as default extension and initial name are ignored", function()
    local paths, report = choose({{"read_name"}, {"type", at("plain")}, {"ok"}}, false, "All files|*.*", 5, 7)
    check.eq(report.name, "", "initial name shown")
    same_list(paths, {at("plain")})
  end},

  {"an initial name of 300 characters shows cut to 259", function()
    local _, report = choose({{"read_name"}, {"cancel"}}, true, "All files|*.*", nil, string.rep("n", 300))
    check.eq(report.name, string.rep("n", 259))
  end},

  {"a default extension of 40,000 characters is cut to 259, as the save dialog adds it", function()
    local paths = choose({{"type", at("report")}, {"ok"}}, false, "All files|*.*", string.rep("e", 40000))
    same_list(paths, {at("report") .. "." .. string.rep("e", 259)})
  end},

  {"an initial name is what the box shows", function()
    local _, report = choose({{"read_name"}, {"cancel"}}, false, "All files|*.*", nil, "名字.txt")
    check.eq(report.name, "名字.txt")
  end},

  {"paths outside ASCII come back as UTF-8", function()
    local sub = at("目录 ü")
    check.truthy(probe.mkdir(sub))
    touch(sub .. "\\文件.txt")
    touch(sub .. "\\ß€.txt")
    local paths = choose({{"open_folder", sub}, {"type", '"文件.txt" "ß€.txt"'}, {"ok"}}, true, "全部|*.*")
    same_list(paths, {sub .. "\\文件.txt", sub .. "\\ß€.txt"})
    same_list(choose({{"type", sub .. "\\文件.txt"}, {"ok"}}, true, "全部|*.*"), {sub .. "\\文件.txt"})
  end},
}
