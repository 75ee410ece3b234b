-- Save while another program holds the list open: arg[1] the probe DLL, arg[2] list_holder.exe,
-- arg[3] a scratch folder. A list is written in place only where no other handle may write it,
-- and only once nothing can refuse the write half-way; otherwise Save gives nil and the list
-- keeps its bytes (a writer's own lines aside).
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local holder = probe.full_path(arg[2])
local obj = _G["Velquin.Addin.Hollet"]

-- Folders of this run's own, removed at the end (and first, should an earlier process with the
-- same id have left them): the list's, and another for its second name.
local base = probe.full_path(arg[3]) .. "\\holders-" .. probe.process_id()
probe.remove_tree(base)
local folder, elsewhere = base .. "\\lists", base .. "\\elsewhere"
check.truthy(probe.mkdir(base) and probe.mkdir(folder) and probe.mkdir(elsewhere), "scratch folders")
local path, second = folder .. "\\list.txt", elsewhere .. "\\same list.txt"

local old_lines = {}
for i = 1, 2000 do old_lines[i] = "the old list, line " .. i .. "\r\n" end
local old = table.concat(old_lines)

-- A list of n lines and its bytes in the file.
local function list_of(n, width)
  local lines, bytes = {}, {}
  for i = 1, n do
    lines[i] = "new line " .. i .. " " .. string.rep(string.char(97 + i % 26), width)
    bytes[i] = lines[i] .. "\r\n"
  end
  return {lines = lines, bytes = table.concat(bytes)}
end
local shorter, longer = list_of(100, 20), list_of(3000, 40)
check.truthy(#shorter.bytes < #old and #longer.bytes > #old, "one list shorter than the old, one longer")

-- The writers append "writer line N" CR LF every 20 ms: a Save that gave nil leaves the old list
-- followed by their lines and nothing else.
local function old_then_writers(bytes)
  if not bytes or bytes:sub(1, #old) ~= old then return false end
  local rest = bytes:sub(#old + 1)
  return rest ~= "" and (rest:gsub("writer line %d+\r\n", "")) == ""
end

-- What a list's bytes are, for a message.
local function describe(bytes)
  if not bytes then return "no file" end
  if bytes == old then return "the old list" end
  if bytes == shorter.bytes or bytes == longer.bytes then return "the new lines" end
  local nul = bytes:find("\0", 1, true)
  return string.format("%d bytes beginning %q%s", #bytes, bytes:sub(1, 24), nul and (", a NUL byte at " .. nul) or "")
end

-- One row: what holds the list, the holder's mode, the new list, whether the list has a second
-- name, Save's result, and the list afterwards ("new", "old" or "old, then the writer's lines").
local function save_while_held(what, mode, list, named_twice, result, after)
  for _, name in ipairs(probe.names(folder)) do probe.remove(folder .. "\\" .. name) end
  probe.remove(second)
  check.truthy(probe.write(path, old), what .. ": the old list")
  if named_twice then check.truthy(probe.hard_link(path, second), what .. ": the second name") end
  check.truthy(probe.hold_by(holder, mode, path))
  local saved = {obj:Save(path, list.lines)}
  check.eq(probe.let_go(), 0, what .. ": the holder's status")
  check.eq(#saved, result and 1 or 0, what .. ": results")
  check.eq(saved[1], result, what .. ": result")
  local bytes = probe.read(path)
  local expected = after == "new" and bytes == list.bytes or after == "old" and bytes == old or
                     after ~= "new" and after ~= "old" and old_then_writers(bytes)
  if not expected then error(what .. ": the list holds " .. describe(bytes) .. ", not " .. after, 0) end
  if named_twice then check.eq(probe.read(second) == bytes, true, what .. ": the second name reads the same") end
  local names = probe.names(folder)
  check.eq(#names, 1, what .. ": files beside the list (" .. table.concat(names, ", ") .. ")")
end

local passed, message = pcall(check.cases, {
  {"a list another program holds is saved where no other handle may write it, and only then", function()
    local wrong = {}
    for _, c in ipairs {
      {"the C runtime's reader", "reader", shorter, false, 1, "new"},
      {"the C runtime's reader, a longer list", "reader", longer, false, 1, "new"},
      {"the C runtime's reader, a second name", "reader", shorter, true, 1, "new"},
      {"the C runtime's writer", "writer", shorter, false, nil, "old, then the writer's lines"},
      {"the C runtime's writer, a longer list", "writer", longer, false, nil, "old, then the writer's lines"},
      {"a logger that shares reading and writing", "logger", shorter, false, nil, "old, then the writer's lines"},
      {"a logger that shares reading, writing and deletion, a second name", "open_logger", shorter, true, nil,
       "old, then the writer's lines"},
      {"a logger that shares reading, writing and deletion: the list is replaced", "open_logger", shorter, false,
       1, "new"},
      {"a viewer that maps it read-only, a shorter list", "viewer", shorter, false, nil, "old"},
      {"a viewer that maps it read-only, a longer list", "viewer", longer, false, 1, "new"},
    } do
      -- Every row is tried, and every row that goes wrong is told.
      local ok, problem = pcall(save_while_held, unpack(c, 1, 6))
      if not ok then wrong[#wrong + 1] = problem end
    end
    if #wrong > 0 then error(#wrong .. " of the holders went wrong:\n  " .. table.concat(wrong, "\n  "), 0) end
  end},
})
probe.remove_tree(base)
if not passed then error(message, 0) end
