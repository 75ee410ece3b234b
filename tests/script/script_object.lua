-- The script object as a script sees it: its class, its methods and how they read arguments.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]
local methods = {"calc_file_cid", "start_query_url", "cancel", "FileDialog", "Save", "GetFileSize"}

check.cases {
  {"the object is a userdata with the six methods", function()
    check.eq(type(obj), "userdata")
    for _, name in ipairs(methods) do check.eq(type(obj[name]), "function", name) end
    check.eq(getmetatable(obj), debug.getregistry()["Velquin.Addin.Hollet.Class"], "metatable")
  end},

  {"dot syntax raises the argument error for argument 1", function()
    for _, name in ipairs(methods) do
      check.raises("bad argument #1 to '" .. name .. "' (Velquin.Addin.Hollet.Class expected, got",
                   loadstring("local o = ...; return o." .. name .. "('x')"), obj)
    end
    check.raises("bad argument #1", obj.cancel, {}, 1)
    check.raises("bad argument #1", obj.GetFileSize, newproxy(), "x")
  end},

  {"required strings and integers raise the standard errors", function()
    check.raises("bad argument #2 to '?' (string expected, got no value)", obj.calc_file_cid, obj)
    check.raises("bad argument #2 to '?' (string expected, got table)", obj.GetFileSize, obj, {})
    check.raises("bad argument #2 to '?' (string expected, got no value)", obj.Save, obj)
    check.raises("bad argument #2 to '?' (number expected, got no value)", obj.cancel, obj)
    check.raises("bad argument #2 to '?' (number expected, got string)", obj.cancel, obj, "one")
  end},

  {"FileDialog: argument 3 is required, whatever argument 2 is", function()
    for _, open in ipairs{true, false, 0, "", {}} do
      check.raises("bad argument #3 to '?' (string expected, got no value)", obj.FileDialog, obj, open)
    end
    check.raises("bad argument #3 to '?' (string expected, got boolean)", obj.FileDialog, obj, true, true)
  end},

  {"start_query_url returns one integer whatever it is given", function()
    for _, value in ipairs{function() end, 1, "text", false} do
      check.eq(check.count(obj:start_query_url(value)), 1)
      check.eq(type(obj:start_query_url(value)), "number")
    end
  end},

  {"cancel returns nothing", function()
    check.eq(check.count(obj:cancel(1)), 0)
    check.eq(check.count(obj:cancel("7")), 0, "a numeric text is an integer")
  end},

  {"a second Initialize registers again with the same class", function()
    local before = host.registrations()
    local first = obj
    check.eq(host.initialize_addin(), 0, "HRESULT")
    check.eq(host.registrations(), before + 1)
    local again = _G["Velquin.Addin.Hollet"]
    check.eq(type(again), "userdata")
    check.eq(getmetatable(again), getmetatable(first), "same class metatable")
    for _, name in ipairs(methods) do check.eq(type(again[name]), "function", name) end
  end},
}
