-- Command lines for the two shells the plug-ins start zelvatrin through: POSIX sh and
-- Windows cmd.exe. Plain Lua 5.1, no C modules (Lightroom Classic runs Lua 5.1).
local M = {}

--- True when every byte of `text` is printable ASCII.
function M.is_ascii(text)
  return not string.find(text, "[^\32-\126]")
end

--- One sh word that stands for `text` exactly, whatever bytes it holds.
function M.sh(text)
  return "'" .. string.gsub(text, "'", "'\\''") .. "'"
end

--- One argument for cmd.exe and the program's CommandLineToArgvW split, or nil and an error.
--- Inside double quotes cmd.exe still expands %NAME%, and a quote in the text would end the
--- quoted stretch, so texts with `"` or `%` (and control bytes) are refused rather than
--- passed on changed. Non-ASCII text is refused too: the process start of some hosts
--- converts the command line through the legacy code page.
function M.cmd(text)
  if string.find(text, '["%%]') or string.find(text, "[%z\1-\31]") then
    return nil, "cannot pass this path to cmd.exe (it holds \" or % or a control character): " .. text
  end
  if not M.is_ascii(text) then
    return nil, "cannot pass this path on a Windows command line (characters outside ASCII): "
      .. text .. "; install the plug-in in a folder whose path is plain ASCII"
  end
  -- Backslashes before the closing quote must be doubled, or they would escape it.
  local trailing = string.match(text, "(\\*)$")
  return '"' .. text .. trailing .. '"'
end

--- The words of `argv` joined into one command line for `style` ("sh" or "cmd"), or nil
--- and an error.
function M.join(style, argv)
  local words = {}
  for i = 1, #argv do
    if style == "sh" then
      words[i] = M.sh(argv[i])
    else
      local word, err = M.cmd(argv[i])
      if not word then return nil, err end
      words[i] = word
    end
  end
  return table.concat(words, " ")
end

return M
