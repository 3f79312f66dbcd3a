-- The scene of bench/bench_physics.cpp in LOVE's physics (Box2D underneath):
-- 1,000 boxes of 8 x 8 pixels in a 40 x 25 grid falling into a walled pit,
-- 10 pixels to the metre, gravity 10 m/s^2, 60 steps a second with 10
-- velocity and 10 position iterations. Each box's position and angle are read
-- back after every step, as the engine copies them into its instances.
-- Prints the mean time of one step in microseconds and where the pile ends:
--   love run <frames>  ->  "bodies=<n> step_us=<t> mean_y=<px>"
local frames = tonumber(arg[2] or arg[1]) or 600

function love.run()
  return function()
    love.physics.setMeter(10)
    local world = love.physics.newWorld(0, 100, true)
    local function static(x, y, w, h)
      local b = love.physics.newBody(world, x, y, "static")
      love.physics.newFixture(b, love.physics.newRectangleShape(w, h), 0)
    end
    static(320, 620, 640, 40)
    static(-20, 300, 40, 680)
    static(660, 300, 40, 680)
    local boxes = {}
    for row = 0, 24 do
      for col = 0, 39 do
        local b = love.physics.newBody(world, 20 + col * 15, 20 + row * 12, "dynamic")
        local f = love.physics.newFixture(b, love.physics.newRectangleShape(8, 8), 1)
        f:setFriction(0.2)
        boxes[#boxes + 1] = b
      end
    end
    local clock = love.timer.getTime
    local total, sumY = 0, 0
    for _ = 1, frames do
      local t0 = clock()
      world:update(1 / 60, 10, 10)
      for i = 1, #boxes do
        local b = boxes[i]
        local x, y = b:getPosition()
        local a = b:getAngle()
        sumY = x * 0 + a * 0 + y
      end
      total = total + (clock() - t0)
    end
    sumY = 0
    for i = 1, #boxes do
      local _, y = boxes[i]:getPosition()
      sumY = sumY + y
    end
    io.write(string.format("bodies=%d step_us=%.3f mean_y=%.2f\n", #boxes, total / frames * 1e6, sumY / #boxes))
    io.flush()
    return 0
  end
end
