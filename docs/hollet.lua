---@meta
-- Editor definitions for the object Hollet publishes into the host's Lua environment, in the
-- annotation format of the Lua language server. Put this file on the language server's library
-- path (workspace.library) and declare the object once in a script:
--
--     ---@type Hollet
--     local addin = _G["Velquin.Addin.Hollet"]
--
-- The host's runtime provides the object; this file only describes it. See docs/scripting.md.

---Called for every answer to every query while its own query is out (see `start_query_url`).
---@alias HolletAnswerCallback fun(cookie: integer, failed: integer, link: string)

---The add-in's script object, `_G["Velquin.Addin.Hollet"]`. Call its methods with `:`.
---@class Hollet
local Hollet = {}

---Computes the file's content identifier (CID) and makes the file the object's current file,
---the one the next `start_query_url` asks about. The file becomes current even when this fails;
---the current CID changes only on success, and a query started after a failure gives no link.
---@param path string the file's path, UTF-8
---@return string? cid 40 upper-case hexadecimal digits; nil when the file is missing, a folder, unreadable or empty, when the path names a device, a pipe or a FIFO, or is not valid UTF-8
function Hollet:calc_file_cid(path) end

---Registers the callback and asks the query server for the current file's share link. The
---query remembers that file, its CID and its length: the link describes it whatever the current
---file is when the answer comes, and there is none when the file has changed length by then.
---Every registered callback hears every answer: compare the cookie it gets with the one returned
---here. The callback is let go after this query's answer, when this query is cancelled, or at
---once when the query could not be sent.
---@param callback HolletAnswerCallback
---@return integer cookie the query's cookie (1, 2, 3, ...); 0 when the query could not be sent
function Hollet:start_query_url(callback) end

---Cancels the query with that cookie (no answer will come for it) and lets go of its callback.
---A cookie that names no outstanding query changes nothing, nor does a number that is not an
---integer of 32 bits.
---@param cookie integer
function Hollet:cancel(cookie) end

---Shows the system's open or save file dialog and waits until it closes.
---@param open boolean true: the open dialog (several files may be chosen); false: the save dialog
---@param filter string pairs of description and pattern separated by "|", as "Text files|*.txt|All files|*.*"
---@param default_extension? string appended to a name typed without one, as "txt" (at most 259 characters are kept)
---@param initial_name? string the name shown at first (at most 259 characters are kept)
---@return string[]? paths the chosen paths, UTF-8; empty when cancelled; nil when the choice did not fit the result buffer
function Hollet:FileDialog(open, filter, default_extension, initial_name) end

---Writes the lines to a text file in code page 936, each followed by CR LF, replacing what
---the file held in one step: a new file beside it takes its place once every line is written.
---A file with a second name, or one another program reads, takes them in place, and only while
---no other program may write it. A device (NUL, CON, COM1, a pipe) is never written.
---@param path string the file's path, UTF-8; a link is followed to the file it names
---@param lines (string|number)[] the lines, at indices 1 to #lines
---@return integer? saved 1, the file holds exactly the lines; nil when it could not be written, and the file holds what it held before, except where a copy in place stopped part way or the replacement lost the old file: then the whole new list is kept beside it as ~hollet-save-PID-N.tmp (the guide says when)
function Hollet:Save(path, lines) end

---Returns the file's size in bytes.
---@param path string the file's path, UTF-8
---@return number size the size; -1 when the file is missing or a folder, the path is empty, names a device, a pipe or a FIFO, is not valid UTF-8 or holds a wildcard
function Hollet:GetFileSize(path) end

return Hollet
