<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>Dialog</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Bivue, for 2 camera&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Bivue，双相机查看器&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>IOControl</name>
    <message>
        <source>I/O Control</source>
        <translation>I/O 控制</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>触发</translation>
    </message>
    <message>
        <source>Triggered capture</source>
        <translation>触发采集</translation>
    </message>
    <message>
        <source>Trigger input active high</source>
        <translation>触发输入高电平有效</translation>
    </message>
    <message>
        <source>Software Trigger</source>
        <translation>软件触发</translation>
    </message>
    <message>
        <source>Strobe</source>
        <translation>闪光灯</translation>
    </message>
    <message>
        <source>Strobe output on</source>
        <translation>闪光灯输出开启</translation>
    </message>
    <message>
        <source>Strobe active high</source>
        <translation>闪光灯高电平有效</translation>
    </message>
    <message>
        <source>GPIO</source>
        <translation>GPIO</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>线路</translation>
    </message>
    <message>
        <source>Output high</source>
        <translation>输出高电平</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>脉冲</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>camera index outside 0 to 255</source>
        <translation>相机编号不在 0 到 255 之间</translation>
    </message>
    <message>
        <source>argument not accepted</source>
        <translation>参数不被接受</translation>
    </message>
    <message>
        <source>no camera open in that slot</source>
        <translation>该槽位没有打开的相机</translation>
    </message>
    <message>
        <source>no USB device, or the device is not reachable</source>
        <translation>没有 USB 设备，或设备无法访问</translation>
    </message>
    <message>
        <source>no accepted device found</source>
        <translation>未找到可接受的设备</translation>
    </message>
    <message>
        <source>the slot is already in use</source>
        <translation>该槽位已被占用</translation>
    </message>
    <message>
        <source>not supported by this model or firmware</source>
        <translation>此型号或固件不支持</translation>
    </message>
    <message>
        <source>a control read from the camera failed</source>
        <translation>从相机读取控制数据失败</translation>
    </message>
    <message>
        <source>a control write to the camera failed</source>
        <translation>向相机写入控制数据失败</translation>
    </message>
    <message>
        <source>the image size is not known</source>
        <translation>图像尺寸未知</translation>
    </message>
    <message>
        <source>no frame within the time-out</source>
        <translation>超时时间内没有图像</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>错误 %1</translation>
    </message>
    <message>
        <source>%1 failed: %2 (code %3)</source>
        <translation>%1 失败：%2（代码 %3）</translation>
    </message>
    <message>
        <source>Camera %1</source>
        <translation>相机 %1</translation>
    </message>
    <message>
        <source>No camera in the active view</source>
        <translation>当前视图中没有相机</translation>
    </message>
    <message>
        <source>The software trigger works in triggered capture only.</source>
        <translation>软件触发仅在触发采集模式下可用。</translation>
    </message>
    <message>
        <source>This camera has no strobe output.</source>
        <translation>此相机没有闪光灯输出。</translation>
    </message>
    <message>
        <source>Lines 7..0: %1</source>
        <translation>线路 7..0：%1</translation>
    </message>
    <message>
        <source>Line 7 is the strobe output while the strobe is on; switch the strobe off to use it.</source>
        <translation>闪光灯开启时线路 7 是闪光灯输出；关闭闪光灯后才能使用。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Bivue</source>
        <translation>Bivue 双相机</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>播放(&amp;P)</translation>
    </message>
    <message>
        <source>Pa&amp;use</source>
        <translation>暂停(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>&amp;Setting</source>
        <translation>设置(&amp;S)</translation>
    </message>
    <message>
        <source>English&lt;-&gt;Chinese</source>
        <translation>英文&lt;-&gt;中文</translation>
    </message>
    <message>
        <source>About </source>
        <translation>关于 </translation>
    </message>
    <message>
        <source>Window Switch</source>
        <translation>切换窗口</translation>
    </message>
    <message>
        <source>I/O Control</source>
        <translation>I/O 控制</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>fps:0.00</source>
        <translation>帧率：0.00</translation>
    </message>
    <message>
        <source>Save image to file</source>
        <translation>保存图像到文件</translation>
    </message>
    <message>
        <source>Images (*.bmp *.jpg *.png)</source>
        <translation>图像 (*.bmp *.jpg *.png)</translation>
    </message>
    <message>
        <source>Could not save the picture to %1</source>
        <translation>无法将图像保存到 %1</translation>
    </message>
    <message>
        <source>Active Camera %5 | Camera 0 fps: %1 dropped: %2 | Camera 1 fps: %3 dropped: %4</source>
        <translation>当前相机 %5 | 相机 0 帧率：%1 丢帧：%2 | 相机 1 帧率：%3 丢帧：%4</translation>
    </message>
</context>
<context>
    <name>SettingDialog</name>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>Image Enhancement</source>
        <translation>图像增强</translation>
    </message>
    <message>
        <source>Enable Enhancement</source>
        <translation>启用增强</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽马</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>对比度</translation>
    </message>
    <message>
        <source>Saturation</source>
        <translation>饱和度</translation>
    </message>
    <message>
        <source>Black Level</source>
        <translation>黑电平</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>曝光</translation>
    </message>
    <message>
        <source>Auto Gain</source>
        <translation>自动增益</translation>
    </message>
    <message>
        <source>Auto Exposure</source>
        <translation>自动曝光</translation>
    </message>
    <message>
        <source>AE Target</source>
        <translation>自动曝光目标</translation>
    </message>
    <message>
        <source>Flicker Avoidence</source>
        <translation>抗频闪</translation>
    </message>
    <message>
        <source>White Balance</source>
        <translation>白平衡</translation>
    </message>
    <message>
        <source>AWB</source>
        <translation>自动白平衡</translation>
    </message>
    <message>
        <source>One Push WB</source>
        <translation>一键白平衡</translation>
    </message>
    <message>
        <source>Red Gain</source>
        <translation>红色增益</translation>
    </message>
    <message>
        <source>Green Gain</source>
        <translation>绿色增益</translation>
    </message>
    <message>
        <source>Blue Gain</source>
        <translation>蓝色增益</translation>
    </message>
    <message>
        <source>Frame Control</source>
        <translation>帧控制</translation>
    </message>
    <message>
        <source>Mirror X</source>
        <translation>水平镜像</translation>
    </message>
    <message>
        <source>Mirror Y</source>
        <translation>垂直镜像</translation>
    </message>
    <message>
        <source>HighSpeed</source>
        <translation>高速</translation>
    </message>
    <message>
        <source>Frame Delay</source>
        <translation>帧延迟</translation>
    </message>
    <message>
        <source>B2RGB Mode</source>
        <translation>拜耳转 RGB 模式</translation>
    </message>
    <message>
        <source>Bilinear</source>
        <translation>双线性</translation>
    </message>
    <message>
        <source>Adaptive</source>
        <translation>自适应</translation>
    </message>
    <message>
        <source>Hamiton</source>
        <translation>Hamilton 插值</translation>
    </message>
    <message>
        <source>Resolution Mode</source>
        <translation>分辨率模式</translation>
    </message>
    <message>
        <source>Cropping</source>
        <translation>裁剪</translation>
    </message>
    <message>
        <source>Skipping</source>
        <translation>跳采</translation>
    </message>
    <message>
        <source>Binning</source>
        <translation>合并</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Group 0</source>
        <translation>参数组 0</translation>
    </message>
    <message>
        <source>Group 1</source>
        <translation>参数组 1</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
</TS>
