-- Save through links: arg[1] the probe DLL, arg[2] a folder that with_links.sh filled with links
-- made on the Unix side (it checks afterwards that each is still the same link). A link is
-- followed to the file it names, which takes the new lines; the link stays a link.
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]
local folder = probe.full_path(arg[2])

local function at(name) return folder .. "\\" .. name end

-- No file of Save's own is left in any folder of the scene.
local function nothing_left(what)
  for _, sub in ipairs {"lists", "elsewhere", "real-folder"} do
    for _, name in ipairs(probe.names(at(sub))) do
      check.truthy(not name:find("^~hollet%-save%-"), what .. ": a new file left in " .. sub .. ": " .. name)
    end
  end
end

check.cases {
  {"a link is followed to the file it names, which takes the new lines", function()
    for _, c in ipairs {
      {"a link to a file in another folder", "lists\\wishlist.txt", "elsewhere\\wishlist.txt"},
      {"a link to that link", "lists\\chain.txt", "elsewhere\\wishlist.txt"},
      {"a link by its absolute path", "lists\\absolute.txt", "elsewhere\\absolute.txt"},
      {"a file in a linked folder", "folder-link\\list.txt", "real-folder\\list.txt"},
    } do
      local via, real = at(c[2]), at(c[3])
      check.truthy(probe.write(real, string.rep("the old list\r\n", 20)), c[1] .. ": the old list")
      local identity = probe.identity(real)
      check.eq(probe.identity(via), identity, c[1] .. ": the link names the file")
      check.eq(obj:Save(via, {"replaced", c[1]}), 1, c[1])
      local expected = "replaced\r\n" .. c[1] .. "\r\n"
      check.eq(probe.read(real), expected, c[1] .. ": the file the link names")
      check.eq(probe.read(via), expected, c[1] .. ": through the link")
      check.eq(probe.identity(via), probe.identity(real), c[1] .. ": the link still names the file")
      nothing_left(c[1])
    end
  end},

  {"a link to a file with a second name: every name reads the new lines", function()
    local real, second = at("elsewhere\\names.txt"), at("elsewhere\\names too.txt")
    check.truthy(probe.write(real, "old\r\n"))
    check.truthy(probe.hard_link(real, second), "the second name")
    check.eq(obj:Save(at("lists\\names.txt"), {"every name"}), 1)
    for _, path in ipairs {real, second, at("lists\\names.txt")} do
      check.eq(probe.read(path), "every name\r\n", path)
    end
    local _, names = probe.identity(second)
    check.eq(names, 2, "the file's names")
    nothing_left("a second name")
  end},

  {"a link to a file another program reads", function()
    local via = at("lists\\wishlist.txt")
    check.truthy(probe.write(at("elsewhere\\wishlist.txt"), "old\r\n"))
    local reader = assert(io.open(via, "rb"))
    check.eq(obj:Save(via, {"read", "while saved"}), 1)
    check.eq(reader:read("*a"), "read\r\nwhile saved\r\n", "what the reader reads")
    reader:close()
    check.eq(probe.read(at("elsewhere\\wishlist.txt")), "read\r\nwhile saved\r\n")
    nothing_left("a reader")
  end},

  {"a Save that fails through a link changes neither the link nor the file", function()
    local via, real = at("lists\\wishlist.txt"), at("elsewhere\\wishlist.txt")
    check.truthy(probe.write(real, "kept\r\n"))
    check.truthy(probe.set_read_only(real, true), "read-only")
    check.eq(check.count(obj:Save(via, {"new"})), 0, "a read-only file")
    check.truthy(probe.set_read_only(real, false))
    check.raises("bad argument #3", obj.Save, obj, via, {"a", false})
    check.eq(probe.read(real), "kept\r\n")
    check.eq(probe.identity(via), probe.identity(real), "the link still names the file")
    nothing_left("a failed Save")
  end},
}
