<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Korva</name>
    <message>
        <source>Precision cutting saw</source>
        <translation>精密切割锯</translation>
    </message>
    <message>
        <source>Three-axis slicing control</source>
        <translation>三轴切片控制</translation>
    </message>
    <message>
        <source>Connecting equipment</source>
        <translation>正在连接设备</translation>
    </message>
    <message>
        <source>Connecting equipment fail</source>
        <translation>设备连接失败</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Travel Display (mm)</source>
        <translation>行程显示(mm)</translation>
    </message>
    <message>
        <source>Automatic Control</source>
        <translation>自动控制</translation>
    </message>
    <message>
        <source>Manul Operation</source>
        <translation>手动操作</translation>
    </message>
    <message>
        <source>Operation Pannel</source>
        <translation>操作面板</translation>
    </message>
    <message>
        <source>Motor parameter Setting</source>
        <translation>电机参数设置</translation>
    </message>
    <message>
        <source>Motor Polarity</source>
        <translation>电机极性</translation>
    </message>
    <message>
        <source>X Axis</source>
        <translation>X轴</translation>
    </message>
    <message>
        <source>Y Axis</source>
        <translation>Y轴</translation>
    </message>
    <message>
        <source>Z Axis</source>
        <translation>Z轴</translation>
    </message>
    <message>
        <source>Unfinished</source>
        <translation>剩余片数</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Sample Shape</source>
        <translation>样品形状</translation>
    </message>
    <message>
        <source>Sample Parameters(mm)</source>
        <translation>样品参数(mm)</translation>
    </message>
    <message>
        <source>Wafer Parameters(mm)</source>
        <translation>切片参数(mm)</translation>
    </message>
    <message>
        <source>Cutting Parameters(mm)</source>
        <translation>切割参数(mm)</translation>
    </message>
    <message>
        <source>Round</source>
        <translation>圆形</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>方形</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <source>Diameter</source>
        <translation>直径</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>Cut Width</source>
        <translation>片厚</translation>
    </message>
    <message>
        <source>Slice No.</source>
        <translation>片数</translation>
    </message>
    <message>
        <source>Lift Height</source>
        <translation>抬刀高度</translation>
    </message>
    <message>
        <source>Cut Depth</source>
        <translation>切割深度</translation>
    </message>
    <message>
        <source>Blade Kerf</source>
        <translation>刀片厚度</translation>
    </message>
    <message>
        <source>Moving Speed(mm/min)</source>
        <translation>移动速度(mm/min)</translation>
    </message>
    <message>
        <source>Cutting Speed(mm/min)</source>
        <translation>切割速度(mm/min)</translation>
    </message>
    <message>
        <source> X Axis</source>
        <translation> X轴</translation>
    </message>
    <message>
        <source> Y Axis</source>
        <translation> Y轴</translation>
    </message>
    <message>
        <source> Z Axis</source>
        <translation> Z轴</translation>
    </message>
    <message>
        <source>input data should be between 0.01 and 50</source>
        <translation>输入值应在 0.01 到 50 之间</translation>
    </message>
    <message>
        <source>input data should be between 0.01and 50</source>
        <translation>输入值应在 0.01 到 50 之间</translation>
    </message>
    <message>
        <source>input data should be between 0.01and 20</source>
        <translation>输入值应在 0.01 到 20 之间</translation>
    </message>
    <message>
        <source>input data cannot be more than 200</source>
        <translation>输入值不能大于 200</translation>
    </message>
    <message>
        <source>input data cannot be more than 100</source>
        <translation>输入值不能大于 100</translation>
    </message>
    <message>
        <source>input data cannot be more than 10</source>
        <translation>输入值不能大于 10</translation>
    </message>
    <message>
        <source>input data must be a number</source>
        <translation>输入值必须是数字</translation>
    </message>
    <message>
        <source>input data error</source>
        <translation>输入数据错误</translation>
    </message>
    <message>
        <source>input data cannot be blank</source>
        <translation>输入值不能为空</translation>
    </message>
    <message>
        <source>Dicing too much</source>
        <translation>切片数过多</translation>
    </message>
    <message>
        <source>slice number cannot be zero</source>
        <translation>切片数不能为零</translation>
    </message>
    <message>
        <source>Cutting too many tablets</source>
        <translation>切片过多：总宽度超过 100 mm</translation>
    </message>
    <message>
        <source>please confirm the X axis speed</source>
        <translation>请确认 X 轴速度</translation>
    </message>
    <message>
        <source>please confirm the Y axis speed</source>
        <translation>请确认 Y 轴速度</translation>
    </message>
    <message>
        <source>please confirm the Z axis speed</source>
        <translation>请确认 Z 轴速度</translation>
    </message>
    <message>
        <source>please checked the (Length) date </source>
        <translation>请检查（长度）数据</translation>
    </message>
    <message>
        <source>please checked the (Length) date</source>
        <translation>请检查（长度）数据</translation>
    </message>
    <message>
        <source>please checked the (Diameter) date </source>
        <translation>请检查（直径）数据</translation>
    </message>
    <message>
        <source>please checked the (Diameter) date</source>
        <translation>请检查（直径）数据</translation>
    </message>
    <message>
        <source>please checked the (Cut Width) date </source>
        <translation>请检查（片厚）数据</translation>
    </message>
    <message>
        <source>please checked the (Cut Width) date</source>
        <translation>请检查（片厚）数据</translation>
    </message>
    <message>
        <source>please checked the (Lift Height) date </source>
        <translation>请检查（抬刀高度）数据</translation>
    </message>
    <message>
        <source>please checked the (Lift Height) date</source>
        <translation>请检查（抬刀高度）数据</translation>
    </message>
    <message>
        <source>please checked the (Cut Depth) date </source>
        <translation>请检查（切割深度）数据</translation>
    </message>
    <message>
        <source>please checked the (Cut Depth) date</source>
        <translation>请检查（切割深度）数据</translation>
    </message>
    <message>
        <source>please checked the (Blade Kerf) date </source>
        <translation>请检查（刀片厚度）数据</translation>
    </message>
    <message>
        <source>please checked the (Blade Kerf) date</source>
        <translation>请检查（刀片厚度）数据</translation>
    </message>
    <message>
        <source>please checked the (Slice No.) date</source>
        <translation>请检查（片数）数据</translation>
    </message>
    <message>
        <source>Are you sure to Exit</source>
        <translation>确定要退出吗？</translation>
    </message>
    <message>
        <source>system notice</source>
        <translation>系统提示</translation>
    </message>
    <message>
        <source>The saw controller does not answer. Check the serial cable. The saw may still be moving: stop it at the machine if needed.</source>
        <translation>锯的控制器没有应答。请检查串口线。锯可能仍在运动：如有必要，请在机器上停止。</translation>
    </message>
    <message>
        <source>The serial line to the saw is lost. The saw may still be moving: stop it at the machine if needed. Last travel shown: X %1 mm, Y %2 mm, Z %3 mm.</source>
        <translation>与锯的串口连接已断开。锯可能仍在运动：如有必要，请在机器上停止。最后显示的行程：X %1 mm，Y %2 mm，Z %3 mm。</translation>
    </message>
    <message>
        <source>The lab status feed is off: [mqtt] names no host.</source>
        <translation>实验室状态推送已关闭：[mqtt] 未指定主机。</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>设置无法保存到 %1：%2</translation>
    </message>
    <message>
        <source>The run journal cannot be written: %1. The saw works as before; runs are not recorded.</source>
        <translation>无法写入运行日志：%1。锯照常工作，但不再记录运行。</translation>
    </message>
    <message>
        <source>Run finished: %1 slice in %2</source>
        <translation>运行完成：%1 片，用时 %2</translation>
    </message>
    <message>
        <source>Run finished: %1 slices in %2</source>
        <translation>运行完成：%1 片，用时 %2</translation>
    </message>
    <message>
        <source>Run stopped after %1 of %2 slice</source>
        <translation>运行已停止：已完成 %1 / %2 片</translation>
    </message>
    <message>
        <source>Run stopped after %1 of %2 slices</source>
        <translation>运行已停止：已完成 %1 / %2 片</translation>
    </message>
    <message>
        <source>Korva — jog %1</source>
        <translation>Korva — 点动 %1</translation>
    </message>
    <message>
        <source>Korva — slice %1 of %2</source>
        <translation>Korva — 第 %1 / %2 片</translation>
    </message>
    <message>
        <source>Korva — slice %1 of %2 — %3 left</source>
        <translation>Korva — 第 %1 / %2 片 — 剩余 %3</translation>
    </message>
    <message>
        <source>Korva — paused — slice %1 of %2</source>
        <translation>Korva — 已暂停 — 第 %1 / %2 片</translation>
    </message>
    <message>
        <source>Korva — paused — jog %1</source>
        <translation>Korva — 已暂停 — 点动 %1</translation>
    </message>
    <message>
        <source>The lab status feed is off: the [mqtt] port &quot;%1&quot; is not a port number.</source>
        <translation>实验室状态推送已关闭：[mqtt] 端口“%1”不是有效的端口号。</translation>
    </message>
    <message>
        <source>The lab status feed is off: the [mqtt] tls value &quot;%1&quot; is neither 0 nor 1.</source>
        <translation>实验室状态推送已关闭：[mqtt] tls 值“%1”既不是 0 也不是 1。</translation>
    </message>
    <message>
        <source>The lab status feed is off: the password file %1 does not exist.</source>
        <translation>实验室状态推送已关闭：密码文件 %1 不存在。</translation>
    </message>
    <message>
        <source>The lab status feed is off: the password file %1 cannot be read.</source>
        <translation>实验室状态推送已关闭：无法读取密码文件 %1。</translation>
    </message>
    <message>
        <source>The lab status feed is off: other users can read the password file %1. Make it readable by its owner only (chmod 600).</source>
        <translation>实验室状态推送已关闭：其他用户可以读取密码文件 %1。请设为仅所有者可读（chmod 600）。</translation>
    </message>
    <message>
        <source>The lab status feed cannot connect securely to the broker %1. Cause: %2. Retrying will not mend this: ask the lab&apos;s IT to check the broker&apos;s certificate and the [mqtt] section of Configuration.ini. The saw works as before.</source>
        <translation>实验室状态推送无法与代理服务器 %1 建立安全连接。原因：%2。重试无法解决此问题：请联系实验室 IT 检查代理服务器的证书和 Configuration.ini 中的 [mqtt] 部分。锯机照常工作。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Run progress</source>
        <translation>运行进度</translation>
    </message>
    <message>
        <source>Stop the jog</source>
        <translation>停止点动</translation>
    </message>
    <message>
        <source>Stops the axis that is jogging</source>
        <translation>停止正在点动的轴</translation>
    </message>
    <message>
        <source>Starts cutting every slice</source>
        <translation>开始切割全部切片</translation>
    </message>
    <message>
        <source>Holds the run where it is</source>
        <translation>在当前位置暂停运行</translation>
    </message>
    <message>
        <source>Goes on with the paused run</source>
        <translation>继续已暂停的运行</translation>
    </message>
    <message>
        <source>Stop the run</source>
        <translation>停止运行</translation>
    </message>
    <message>
        <source>Ends the run; the axes stay where they are</source>
        <translation>结束运行；各轴停在当前位置</translation>
    </message>
    <message>
        <source>Unfinished slices</source>
        <translation>剩余片数</translation>
    </message>
    <message>
        <source>Sample length (mm)</source>
        <translation>样品长度(mm)</translation>
    </message>
    <message>
        <source>Block samples only</source>
        <translation>仅用于方形样品</translation>
    </message>
    <message>
        <source>Sample width or diameter (mm)</source>
        <translation>样品宽度或直径(mm)</translation>
    </message>
    <message>
        <source>Cut width (mm)</source>
        <translation>片厚(mm)</translation>
    </message>
    <message>
        <source>Slice number</source>
        <translation>片数</translation>
    </message>
    <message>
        <source>Lift height (mm)</source>
        <translation>抬刀高度(mm)</translation>
    </message>
    <message>
        <source>Cut depth (mm)</source>
        <translation>切割深度(mm)</translation>
    </message>
    <message>
        <source>Blade kerf (mm)</source>
        <translation>刀片厚度(mm)</translation>
    </message>
    <message>
        <source>Round sample</source>
        <translation>圆形样品</translation>
    </message>
    <message>
        <source>Block sample</source>
        <translation>方形样品</translation>
    </message>
    <message>
        <source>At rest</source>
        <translation>静止</translation>
    </message>
    <message>
        <source>Jogging</source>
        <translation>点动中</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>No controller</source>
        <translation>未连接控制器</translation>
    </message>
    <message>
        <source>Controller connected</source>
        <translation>控制器已连接</translation>
    </message>
    <message>
        <source>Controller answering</source>
        <translation>控制器应答正常</translation>
    </message>
    <message>
        <source>Controller silent</source>
        <translation>控制器无应答</translation>
    </message>
    <message>
        <source>Serial line lost</source>
        <translation>串口线路丢失</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2</source>
        <translation>运行中：第 %1 / %2 片</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2 — %3 left</source>
        <translation>运行中：第 %1 / %2 片 — 剩余 %3</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2 — %3 left — ends %4</source>
        <translation>运行中：第 %1 / %2 片 — 剩余 %3 — %4 结束</translation>
    </message>
    <message>
        <source>Paused: slice %1 of %2 — Continue or Stop</source>
        <translation>已暂停：第 %1 / %2 片 — 继续或停止</translation>
    </message>
    <message>
        <source>Paused: slice %1 of %2, %3 left — Continue or Stop</source>
        <translation>已暂停：第 %1 / %2 片，剩余 %3 — 继续或停止</translation>
    </message>
    <message>
        <source>Finished %1: %2 slice in %3</source>
        <translation>%1 完成：%2 片，用时 %3</translation>
    </message>
    <message>
        <source>Finished %1: %2 slices in %3</source>
        <translation>%1 完成：%2 片，用时 %3</translation>
    </message>
    <message>
        <source>Stopped %1 at slice %2 of %3, after %4</source>
        <translation>%1 已停止：第 %2 / %3 片，用时 %4</translation>
    </message>
    <message>
        <source>Line lost %1 at slice %2 of %3, after %4</source>
        <translation>%1 线路丢失：第 %2 / %3 片，用时 %4</translation>
    </message>
    <message>
        <source>Jog X left</source>
        <translation>点动 X 向左</translation>
    </message>
    <message>
        <source>Jogging X left</source>
        <translation>点动中：X 向左</translation>
    </message>
    <message>
        <source>Moves the X axis left at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向左移动 X 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>Jog X right</source>
        <translation>点动 X 向右</translation>
    </message>
    <message>
        <source>Jogging X right</source>
        <translation>点动中：X 向右</translation>
    </message>
    <message>
        <source>Moves the X axis right at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向右移动 X 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>Jog Y up</source>
        <translation>点动 Y 向上</translation>
    </message>
    <message>
        <source>Jogging Y up</source>
        <translation>点动中：Y 向上</translation>
    </message>
    <message>
        <source>Moves the Y axis up at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向上移动 Y 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>Jog Y down</source>
        <translation>点动 Y 向下</translation>
    </message>
    <message>
        <source>Jogging Y down</source>
        <translation>点动中：Y 向下</translation>
    </message>
    <message>
        <source>Moves the Y axis down at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向下移动 Y 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>Jog Z up</source>
        <translation>点动 Z 向上</translation>
    </message>
    <message>
        <source>Jogging Z up</source>
        <translation>点动中：Z 向上</translation>
    </message>
    <message>
        <source>Moves the Z axis up at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向上移动 Z 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>Jog Z down</source>
        <translation>点动 Z 向下</translation>
    </message>
    <message>
        <source>Jogging Z down</source>
        <translation>点动中：Z 向下</translation>
    </message>
    <message>
        <source>Moves the Z axis down at its cutting speed until the Stop beside the arrows</source>
        <translation>以切割速度向下移动 Z 轴，直到按下箭头旁的停止</translation>
    </message>
    <message>
        <source>X travel (mm)</source>
        <translation>X 行程(mm)</translation>
    </message>
    <message>
        <source>Moving speed, X axis (mm/min)</source>
        <translation>移动速度，X轴(mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, X axis (mm/min)</source>
        <translation>切割速度，X轴(mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, X axis</source>
        <translation>电机极性，X轴</translation>
    </message>
    <message>
        <source>Reverses the X axis in the automatic cycle</source>
        <translation>在自动循环中反转 X 轴方向</translation>
    </message>
    <message>
        <source>Y travel (mm)</source>
        <translation>Y 行程(mm)</translation>
    </message>
    <message>
        <source>Moving speed, Y axis (mm/min)</source>
        <translation>移动速度，Y轴(mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, Y axis (mm/min)</source>
        <translation>切割速度，Y轴(mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, Y axis</source>
        <translation>电机极性，Y轴</translation>
    </message>
    <message>
        <source>Reverses the Y axis in the automatic cycle</source>
        <translation>在自动循环中反转 Y 轴方向</translation>
    </message>
    <message>
        <source>Z travel (mm)</source>
        <translation>Z 行程(mm)</translation>
    </message>
    <message>
        <source>Moving speed, Z axis (mm/min)</source>
        <translation>移动速度，Z轴(mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, Z axis (mm/min)</source>
        <translation>切割速度，Z轴(mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, Z axis</source>
        <translation>电机极性，Z轴</translation>
    </message>
    <message>
        <source>Reverses the Z axis in the automatic cycle</source>
        <translation>在自动循环中反转 Z 轴方向</translation>
    </message>
</context>
</TS>
