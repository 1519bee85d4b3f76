-- The menu item: every Lightroom Classic SDK call of the plug-in is in this file; the run
-- itself (list file, command line, progress, cancel, status) is zelvatrin_flow.lua and the
-- protocol core beside it, which are tested outside Lightroom.
local LrApplication = import "LrApplication"
local LrDialogs = import "LrDialogs"
local LrFileUtils = import "LrFileUtils"
local LrFunctionContext = import "LrFunctionContext"
local LrPathUtils = import "LrPathUtils"
local LrProgressScope = import "LrProgressScope"
local LrTasks = import "LrTasks"

local flow = require "zelvatrin_flow"

local function merge(context)
  local catalog = LrApplication.activeCatalog()
  local photos = catalog:getTargetPhotos()
  local by_path, paths = {}, {}
  for _, photo in ipairs(photos) do
    local path = photo:getRawMetadata("path")
    by_path[path] = photo
    paths[#paths + 1] = path
  end

  -- The work folder sits inside the plug-in folder: besides the program's own path it is the
  -- only path on the command line, so a plain-ASCII plug-in folder is all cmd.exe must carry.
  local work = LrPathUtils.child(LrPathUtils.child(_PLUGIN.path, "work"), "run-" .. os.time() .. "-" .. math.random(100000, 999999))
  LrFileUtils.createAllDirectories(work)

  local scope = LrProgressScope({ title = "Zelvatrin: merging " .. #paths .. " frames",
                                  functionContext = context })
  scope:setCancelable(true)
  local exit_code
  local host = {
    start = function(command)
      LrTasks.startAsyncTask(function() exit_code = LrTasks.execute(command) end, "zelvatrin")
    end,
    finished = function() return exit_code end,
    sleep = function(seconds) LrTasks.sleep(seconds) end,
    progress = function(percent) scope:setPortionComplete(percent, 100) end,
    cancelled = function() return scope:isCanceled() end,
    exists = function(path) return LrFileUtils.exists(path) ~= false end,
    -- Judged by the result on disk, not by the call's return value.
    move = function(from, to)
      local ok, err = pcall(LrFileUtils.move, from, to)
      if LrFileUtils.exists(to) == "file" then return true end
      return nil, ok and ("nothing arrived at " .. to) or tostring(err)
    end,
  }
  local result, err = flow.merge(host, {
    program = "..\\..\\zelvatrin.exe", frames = paths, work_folder = work, style = "cmd",
    relative = true, separator = "\\", extension = ".dng", split = 1, ca_correction = true,
  })
  scope:done()
  LrFileUtils.delete(work)

  if not result then
    LrDialogs.message("Zelvatrin", err, "critical")
  elseif result.token == "OK" then
    local first = by_path[result.frames[1]]
    catalog:withWriteAccessDo("Add pixel-shift merge", function()
      for _, path in ipairs(result.outputs) do catalog:addPhoto(path, first, "above") end
    end)
  elseif result.token ~= "CANCELLED" then
    LrDialogs.message("Zelvatrin", result.text, "critical")
  end
end

LrTasks.startAsyncTask(function()
  LrFunctionContext.callWithContext("zelvatrin merge", merge)
end, "zelvatrin merge")
